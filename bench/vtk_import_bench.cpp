// SPDX-License-Identifier: MIT
// Conversion speed and memory of granoscope-import vtk on a series of raw
// appended VTK XML files: 50,000 particles and 100,000 contacts a step (lines
// between the particles' points, as YADE writes its interactions, with the
// force on the first particle as a cell array), generated here once per
// process. The memory counter is the largest resident size during the
// conversion above the size before it: flat in the number of steps.

#include "import/importer.h"
#include "model/capacity.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace granoscope::bench {
namespace {

constexpr int Particles = 50000;
// Two contacts per particle. writeStep takes k / 2 as the first particle, so more than 2 x
// Particles would index past the last point.
constexpr int Contacts = 100000;
constexpr int Side = 250; // 250 x 200 lattice sites

struct Series {
    std::string dir;
    std::vector<std::string> files; // particle files, then contact files
    // Size of all the files together, which is what one conversion reads; the throughput is worked
    // out from it.
    std::int64_t bytes = 0;
};

// A raw appended block: its byte count (UInt32), then the bytes.
template <typename T> std::size_t appendBlock(std::string& data, const std::vector<T>& v)
{
    // The offset points at the byte count, not at the first value. A block of 50,000 doubles takes
    // 4 + 400,000 bytes, so a block after it at the start of the data has offset 400004. The count
    // is 32 bits wide, so one block must stay below 4 GiB.
    const std::size_t offset = data.size();
    const auto n = static_cast<std::uint32_t>(v.size() * sizeof(T));
    data.append(reinterpret_cast<const char*>(&n), sizeof n);
    data.append(reinterpret_cast<const char*>(v.data()), n);
    return offset;
}

// Describes one array whose values lie in the appended data; the offset has to be the one
// appendBlock returned for that array.
std::string array(const char* type, const char* name, int components, std::size_t offset)
{
    return std::string("<DataArray type=\"") + type + "\" Name=\"" + name +
           "\" NumberOfComponents=\"" + std::to_string(components) +
           "\" format=\"appended\" offset=\"" + std::to_string(offset) + "\"/>\n";
}

// A printf format whose single %s takes the dataset type. The header_type must stay the integer
// type that appendBlock writes as its count.
const char* Head = "<?xml version=\"1.0\"?>\n<VTKFile type=\"%s\" version=\"0.1\" "
                   "byte_order=\"LittleEndian\" header_type=\"UInt32\">\n";

void writeFile(const std::string& path, const std::string& xml, const std::string& data)
{
    std::ofstream f(path, std::ios::binary);
    // Offsets count from the byte after the underscore, so nothing may come between it and the
    // data. Binary mode keeps the raw bytes from being altered as line ends.
    f << xml << "<AppendedData encoding=\"raw\">\n_" << data << "\n</AppendedData>\n</VTKFile>\n";
}

std::vector<double> positions(int step)
{
    std::vector<double> p(3 * static_cast<std::size_t>(Particles));
    for (int i = 0; i < Particles; ++i) {
        // Integer remainder and quotient give column and row: particle 251 sits at column 1, row
        // 1, so at (1.5, 1.5) in step 0. Later steps shift x by at most 0.001 x step and lower
        // every particle by 0.001 x step, so the steps differ.
        p[3 * static_cast<std::size_t>(i)] = 0.5 + i % Side + 0.001 * step * std::sin(i);
        p[3 * static_cast<std::size_t>(i) + 1] = 0.5 + i / Side - 0.001 * step;
        p[3 * static_cast<std::size_t>(i) + 2] = 0;
    }
    return p;
}

void writeStep(const std::string& dir, int step, Series& s)
{
    char head[256];
    // Both files of the step get these same points in the same order, so an index in the contact
    // file's lines means the same particle as in the particle file.
    const std::vector<double> pos = positions(step);
    {
        std::vector<double> radius(Particles), id(Particles);
        for (int i = 0; i < Particles; ++i) {
            // Radii cycle through 0.50, 0.51 and 0.52. With sites one unit apart, neighbours in a
            // row overlap slightly in step 0, for instance 0.50 + 0.51 = 1.01.
            radius[static_cast<std::size_t>(i)] = 0.5 + 0.01 * (i % 3);
            id[static_cast<std::size_t>(i)] = i;
        }
        std::vector<std::int64_t> conn(Particles), offs(Particles);
        // Cell type 1 is VTK's vertex: each particle is a cell of one point, so cell i ends at
        // offset i + 1.
        std::vector<std::uint8_t> types(Particles, 1);
        for (int i = 0; i < Particles; ++i) {
            conn[static_cast<std::size_t>(i)] = i;
            offs[static_cast<std::size_t>(i)] = i + 1;
        }
        std::string data;
        std::snprintf(head, sizeof head, Head, "UnstructuredGrid");
        std::string xml = head;
        xml += "<UnstructuredGrid>\n<Piece NumberOfPoints=\"" + std::to_string(Particles) +
               "\" NumberOfCells=\"" + std::to_string(Particles) + "\">\n<PointData>\n";
        xml += array("Float64", "radii", 1, appendBlock(data, radius));
        xml += array("Float64", "id", 1, appendBlock(data, id));
        // C++ does not fix the order in which these appendBlock calls run, so the blocks may land
        // in any order. Each array records the offset of its own block, so the file is right
        // either way.
        xml += "</PointData>\n<Points>\n" + array("Float64", "Points", 3, appendBlock(data, pos)) +
               "</Points>\n<Cells>\n" + array("Int64", "connectivity", 1, appendBlock(data, conn)) +
               array("Int64", "offsets", 1, appendBlock(data, offs)) +
               array("UInt8", "types", 1, appendBlock(data, types)) +
               "</Cells>\n</Piece>\n</UnstructuredGrid>\n";
        const std::string path = dir + "/spheres." + std::to_string(1000 * step) + ".vtu";
        writeFile(path, xml, data);
        // Keeps particle files ahead of contact files, provided steps come in order from 0. At
        // step 2 the list holds two of each, and index 2 is just past the second particle file.
        s.files.insert(s.files.begin() + step, path);
    }
    {
        // Each particle with its right-hand and its upper neighbour.
        std::vector<std::int64_t> conn(2 * static_cast<std::size_t>(Contacts)), offs(Contacts);
        std::vector<double> force(3 * static_cast<std::size_t>(Contacts));
        for (int k = 0; k < Contacts; ++k) {
            const int i = k / 2;
            // Even k joins the right-hand site, odd k the upper one: k = 0 gives 0-1 and k = 1
            // gives 0-250. The remainder keeps the index valid at the end: k = 99999 joins 49999
            // to 249.
            const int j = k % 2 == 0 ? (i + 1) % Particles : (i + Side) % Particles;
            conn[2 * static_cast<std::size_t>(k)] = i;
            conn[2 * static_cast<std::size_t>(k) + 1] = j;
            offs[static_cast<std::size_t>(k)] = 2 * (k + 1);
            // The x component stays between -15 and -5 and changes with the step; z keeps the zero
            // the vector was filled with.
            force[3 * static_cast<std::size_t>(k)] = -10.0 - 5.0 * std::sin(k + step);
            force[3 * static_cast<std::size_t>(k) + 1] = 0.37 * std::cos(k);
        }
        std::string data;
        std::snprintf(head, sizeof head, Head, "PolyData");
        std::string xml = head;
        xml += "<PolyData>\n<Piece NumberOfPoints=\"" + std::to_string(Particles) +
               "\" NumberOfLines=\"" + std::to_string(Contacts) + "\">\n<CellData>\n" +
               array("Float64", "force", 3, appendBlock(data, force)) + "</CellData>\n<Points>\n" +
               array("Float64", "Points", 3, appendBlock(data, pos)) + "</Points>\n<Lines>\n" +
               array("Int64", "connectivity", 1, appendBlock(data, conn)) +
               array("Int64", "offsets", 1, appendBlock(data, offs)) +
               "</Lines>\n</Piece>\n</PolyData>\n";
        const std::string path = dir + "/intrs." + std::to_string(1000 * step) + ".vtp";
        writeFile(path, xml, data);
        s.files.push_back(path);
    }
}

const Series& series(int steps)
{
    // Google Benchmark may call a benchmark function several times while settling its iteration
    // count, so each length is written once and kept. References to map elements survive later
    // insertions, so a returned series stays valid.
    static std::map<int, Series> made;
    auto it = made.find(steps);
    if (it != made.end())
        return it->second;
    Series s;
    // The process id and the step count keep simultaneous runs and different lengths in separate
    // directories.
    s.dir = (std::filesystem::temp_directory_path() /
             ("granoscope-vtk-bench-" + std::to_string(::getpid()) + "-" + std::to_string(steps)))
                .string();
    std::filesystem::create_directories(s.dir);
    for (int step = 0; step < steps; ++step)
        writeStep(s.dir, step, s);
    for (const std::string& f : s.files)
        s.bytes += static_cast<std::int64_t>(std::filesystem::file_size(f));
    // Registers the removal once, on the first series made. As made was constructed before this
    // registration, the handler runs before made is destroyed and can still walk through it.
    static bool cleanup = (std::atexit([] {
                               for (const auto& [n, m] : made)
                                   std::filesystem::remove_all(m.dir);
                           }),
                           true);
    (void)cleanup;
    return made.emplace(steps, std::move(s)).first->second;
}

// The second field of statm is the resident size in pages; the result is in units of 10^6 bytes,
// and 0 if the file cannot be opened or parsed.
double residentMB()
{
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1e6;
}

void BM_ImportVtk_50kParticles100kContacts(benchmark::State& state)
{
    const int steps = static_cast<int>(state.range(0));
    // Generating the files happens here, before the loop, and is not timed.
    const Series& s = series(steps);
    ImportOptions o;
    o.format = ImportFormat::Vtk;
    o.preset = "yade";
    o.contactForce = "force";
    o.files = s.files;
    // Inside the series directory, so the converted run is removed with it at exit.
    o.outDir = s.dir + "/run";
    o.capacity = Capacity{}.atLeast({Particles, Contacts});
    double growth = 0;
    for (auto _ : state) {
        const double before = residentMB();
        double most = before;
        // Resident size is sampled whenever the importer calls back with its progress. Starting
        // from the size before, the growth cannot be negative, and the largest over the iterations
        // is reported.
        const ImportReport r =
            importRun(o, [&](std::int64_t, std::int64_t) { most = std::max(most, residentMB()); });
        growth = std::max(growth, most - before);
        benchmark::DoNotOptimize(r.contacts);
    }
    state.SetBytesProcessed(state.iterations() * s.bytes);
    state.counters["input_MB"] = static_cast<double>(s.bytes) / 1e6;
    state.counters["rss_growth_MB"] = growth;
}
// Three lengths of the same series: rss_growth_MB should stay level from 5 to 20 steps while
// input_MB grows fourfold. Wall-clock time also counts waiting for the files.
BENCHMARK(BM_ImportVtk_50kParticles100kContacts)
    ->Arg(5)
    ->Arg(10)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
} // namespace granoscope::bench
