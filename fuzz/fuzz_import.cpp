// SPDX-License-Identifier: MIT
// The importers, from another code's files to a run the viewer plays. The
// first byte of a fuzz input picks the format (its low bit: LAMMPS, then
// MercuryDPM); the rest is the particle file and, optionally, the contact file
// (a LAMMPS dump local, a MercuryDPM .fstat), joined by "\xff\xff". An import
// either fails with its message or leaves a run that reads back whole: its
// input file, every step and its contacts, as the viewer reads them. Either
// way no hidden file is left in the folder.
//
// A new format joins by a line in Formats below (and a seed in
// fuzz/corpus/fuzz_import/ whose first byte selects it).

#include "contacts/contact_reader.h"
#include "contacts/contact_state.h"
#include "fuzz_split.h"
#include "import/importer.h"
#include "model/model_readers.h"
#include "model/number_stream.h"
#include "model/particle_model.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Format {
    granoscope::ImportFormat format;
    const char* particles; // file names as the importer expects them
    const char* contacts;
};
constexpr Format Formats[] = {
    {granoscope::ImportFormat::Lammps, "atoms.dump", "pairs.dump"},
    {granoscope::ImportFormat::Mercury, "run.data", "run.fstat"},
};

[[noreturn]] void readBackFailed(const std::string& why)
{
    std::fprintf(stderr, "the converted run does not read back: %s\n", why.c_str());
    std::abort();
}

fs::path folder;

void writeFile(const fs::path& p, std::string_view bytes)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void noHiddenFiles(const fs::path& dir)
{
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().front() == '.') {
            std::fprintf(stderr, "a hidden file is left: %s\n", e.path().c_str());
            std::abort();
        }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::cerr.rdbuf(nullptr);
    folder = fs::temp_directory_path() / ("granoscope-fuzz-import-" + std::to_string(::getpid()));
    fs::create_directories(folder / "in");
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(folder, ec);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace granoscope;
    if (size < 1)
        return 0;
    const Format& f = Formats[data[0] % std::size(Formats)];
    std::array<std::string_view, 2> parts;
    const std::size_t count = fuzz::splitParts(data + 1, size - 1, parts);

    ImportOptions o;
    o.format = f.format;
    o.files.push_back((folder / "in" / f.particles).string());
    writeFile(o.files.back(), parts[0]);
    if (count == 2) {
        o.files.push_back((folder / "in" / f.contacts).string());
        writeFile(o.files.back(), parts[1]);
    }
    const fs::path out = folder / "out";
    std::error_code ec;
    fs::remove_all(out, ec);
    o.outDir = out.string();

    bool imported = false;
    try {
        importRun(o);
        imported = true;
    } catch (const std::exception&) {
        // A refused file: its message is the importer's answer.
    }
    if (fs::exists(out))
        noHiddenFiles(out);
    if (!imported)
        return 0;

    // The converted run reads back whole, as "step by step" with contacts
    // shown reads it: the input file, then every step and its contacts.
    try {
        ParticleModel model;
        ContactState contacts;
        auto input = NumberStream::openFile((out / "input.dat").string());
        auto output = NumberStream::openFile((out / "output.dat").string());
        auto steps = NumberStream::openFile((out / "cont2.dat").string());
        auto records = NumberStream::openFile((out / "cont.dat").string());
        if (!input || !output || !steps || !records)
            readBackFailed("a converted file cannot be opened");
        readInputFile(*input, model, [](const std::string&) {});
        readOutputHeader(*output, model);
        while (!output->atEnd()) {
            readStepRecord(*output, model, StepReadMode::Full);
            if (readContactStep(*steps, *records, model.istep, contacts, model) ==
                ContactStepResult::Mismatch)
                readBackFailed("the contact steps do not follow the output file");
        }
    } catch (const std::exception& e) {
        readBackFailed(e.what());
    }
    return 0;
}
