// SPDX-License-Identifier: MIT
#pragma once
// granoscope-demo-sim: a small 2D soft-particle DEM run (grains settling under gravity
// in a box) that writes the four data files the viewer opens: input.dat,
// out-NAME.dat, cnt-NAME.dat and cn2-NAME.dat. Callable from tests and benchmarks.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace granoscope::demosim {

struct DemoSimOptions {
    std::filesystem::path outDir = ".";
    std::uint32_t seed = 1;
    int grains = 220;   // kind-1 grains of the settling run; the large run sets its own
    int savedSteps = 0; // 0: 100 for the settling run, 10 for the large run
    int every = 0;      // time steps between saved steps; 0: the run's default
    // Time steps run before the first saved step, so that step 1 already has
    // contacts and gives the viewer its reference force.
    int settle = -1;         // -1: the run's default (0; 5 for the dense packing)
    std::string name = "ex"; // files out-NAME.dat, cnt-NAME.dat, cn2-NAME.dat
    bool large = false;      // dense packing near the element capacity, for benchmarks
    // A dense polydisperse packing of `grains` discs with a short settling run
    // (set by --dense, and by --grains beyond what the settling run holds).
    bool dense = false;
    // Dense packing only: neighbouring discs of a row joined into rigid clumps
    // of 1 to 4 discs; `grains` still counts the discs.
    bool clumps = false;
    // Large run only: fill the contact budget up to 40,000 contacts per step, with more
    // than 32767 element-element contacts (ncon1), which a 16-bit count field rejects.
    bool noInt16Limit = false;
};

struct DemoSimSummary {
    int elements = 0;
    int grains = 0;
    int savedSteps = 0;
    int every = 0;
    double timeStep = 0.0;
    int maxContacts = 0;               // most contact records in one step
    int maxElementElementContacts = 0; // most ncon1 in one step
    int maxContactElement = 0;         // highest element number in any contact record
    std::filesystem::path inputFile, outputFile, contactFile, contactStepFile;
};

// Simulates and writes the files into options.outDir (created when missing).
// Throws std::invalid_argument for bad options and std::runtime_error for I/O failures.
DemoSimSummary runDemoSim(const DemoSimOptions& options);

// The one line that the command prints when it is done.
std::string summaryLine(const DemoSimSummary& summary);

struct ParsedArgs {
    DemoSimOptions options;
    bool help = false, version = false;
    std::string error; // empty when the arguments were understood
};

// Arguments without the program name.
[[nodiscard]] ParsedArgs parseDemoSimArgs(const std::vector<std::string>& args);
std::string usageText();

} // namespace granoscope::demosim
