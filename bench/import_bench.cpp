// SPDX-License-Identifier: MIT
// Conversion speed of granoscope-import on a LAMMPS-style run of the model's
// capacity: 50,000 discs and 40,000 contacts a step, in the layout LAMMPS
// writes (dump custom with id mol type x y z radius, dump local with two ids
// and three force components), generated here once per process.

#include "bench_support.h"

#include "import/importer.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace granoscope::bench {
namespace {

// The box bounds written as 2.24e+02 in both dump headers are this number and must change with it.
constexpr int Side = 224; // 224 x 224 lattice sites hold the 50,000 discs
constexpr int Steps = 16;

struct ImportInput {
    std::string dir, atoms, local;
    std::int64_t bytes = 0;
};

// Nine significant digits with trailing zeros dropped, so 0.5 is written as 0.5. to_chars adds no
// terminating null, hence the append up to r.ptr.
void appendNumber(std::string& s, double v)
{
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 9);
    s.append(buf, r.ptr);
}

// The static initialiser writes both dumps on the first call and later calls return the same
// paths. The process id in the folder name keeps benchmarks running at the same time apart.
const ImportInput& largeDumps()
{
    static const ImportInput input = [] {
        ImportInput in;
        in.dir = (std::filesystem::temp_directory_path() /
                  ("granoscope-import-bench-" + std::to_string(::getpid())))
                     .string();
        std::filesystem::create_directories(in.dir);
        in.atoms = in.dir + "/atoms.dump";
        in.local = in.dir + "/contacts.dump";
        std::ofstream atoms(in.atoms, std::ios::binary), local(in.local, std::ios::binary);
        std::string s;
        for (int step = 0; step < Steps; ++step) {
            // Grows by 0.001 a step, so positions differ between steps while the discs stay near
            // their sites.
            const double shift = 0.001 * step;
            s = "ITEM: TIMESTEP\n" + std::to_string(1000 * step) + "\nITEM: NUMBER OF ATOMS\n" +
                std::to_string(LargeElements) +
                "\nITEM: BOX BOUNDS pp ff pp\n0.0000000000000000e+00 2.2400000000000000e+02\n"
                "0.0000000000000000e+00 2.2400000000000000e+02\n-5.0e-01 5.0e-01\n"
                "ITEM: ATOMS id mol type x y z radius\n";
            // Ids count from 1 and sites from 0, row by row. In step 0, i = 225 becomes id 226,
            // type 2, at x = 1.5 and y = 1.5 with radius 0.5.
            for (int i = 0; i < LargeElements; ++i) {
                s += std::to_string(i + 1) + " 0 " + std::to_string(1 + i % 2) + ' ';
                appendNumber(s, 0.5 + i % Side + shift * std::sin(i));
                s += ' ';
                appendNumber(s, 0.5 + i / Side - shift);
                s += " 0 ";
                appendNumber(s, 0.5 + 0.01 * (i % 3));
                s += '\n';
            }
            atoms << s;
            s = "ITEM: TIMESTEP\n" + std::to_string(1000 * step) + "\nITEM: NUMBER OF ENTRIES\n" +
                std::to_string(LargeContacts) +
                "\nITEM: BOX BOUNDS pp ff pp\n0.0000000000000000e+00 2.2400000000000000e+02\n"
                "0.0000000000000000e+00 2.2400000000000000e+02\n-5.0e-01 5.0e-01\n"
                "ITEM: ENTRIES c_pairs[1] c_pairs[2] c_forces[1] c_forces[2] c_forces[3]\n";
            // The highest pair is 40000 and 40001, so both ids exist among the 50,000 discs.
            for (int k = 0; k < LargeContacts; ++k) {
                const int i = k; // each disc with its right-hand neighbour
                s += std::to_string(i + 1) + ' ' + std::to_string(i + 2) + ' ';
                // Stays between -15 and -5, so the x component never changes sign; adding step
                // shifts the pattern from one step to the next.
                appendNumber(s, -10.0 - 5.0 * std::sin(k + step));
                s += ' ';
                appendNumber(s, 0.37 * std::cos(k));
                s += " 0\n";
            }
            local << s;
        }
        // Closing flushes the buffers; without it file_size below could miss the last bytes.
        atoms.close();
        local.close();
        in.bytes = static_cast<std::int64_t>(std::filesystem::file_size(in.atoms) +
                                             std::filesystem::file_size(in.local));
        std::atexit([] { std::filesystem::remove_all(largeDumps().dir); });
        return in;
    }();
    return input;
}

void BM_ImportLammps_50kDiscs40kContacts(benchmark::State& state)
{
    // Fetched before the timed loop so that generating the dumps is not measured.
    const ImportInput& in = largeDumps();
    ImportOptions o;
    o.format = ImportFormat::Lammps;
    o.files = {in.atoms, in.local};
    o.outDir = in.dir + "/run";
    for (auto _ : state) {
        const ImportReport r = importRun(o);
        benchmark::DoNotOptimize(r.contacts);
    }
    // The rate counts input bytes only, both dumps once per iteration, and not what the import
    // writes.
    state.SetBytesProcessed(state.iterations() * in.bytes);
    state.counters["input_MB"] = static_cast<double>(in.bytes) / 1e6;
}
// Wall-clock time includes waiting for the disk, which the CPU time of the calling thread would
// leave out.
BENCHMARK(BM_ImportLammps_50kDiscs40kContacts)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace granoscope::bench
