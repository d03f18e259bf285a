// SPDX-License-Identifier: MIT
#include "dem_sim.h"

#include "dem_packing.h"
#include "dem_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace granoscope::demosim {

namespace {

constexpr int DefaultSettlingSteps = 100;
constexpr int DefaultLargeSteps = 10;
constexpr int DefaultLargeEvery = 20;
constexpr double SettlingDuration = 0.8; // s of simulated time: fall plus settling
constexpr double TimeStepSafety = 0.08;

void checkOptions(const DemoSimOptions& o)
{
    if (o.grains < 1)
        throw std::invalid_argument("--grains must be at least 1");
    if (o.savedSteps < 0)
        throw std::invalid_argument("--steps must be at least 1");
    if (o.every < 0)
        throw std::invalid_argument("--every must be at least 1");
    if (o.name.empty() || o.name.find_first_of("/\\") != std::string::npos)
        throw std::invalid_argument("--name must be a non-empty file name part");
}

bool parseInt(const std::string& text, long long lo, long long hi, long long& value)
{
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    return r.ec == std::errc() && r.ptr == end && value >= lo && value <= hi;
}

} // namespace

DemoSimSummary runDemoSim(const DemoSimOptions& options)
{
    checkOptions(options);
    Rng rng(options.seed);
    World world = options.large ? buildLargeWorld(rng, !options.noInt16Limit)
                                : buildSettlingWorld(options.grains, rng);
    world.finish(TimeStepSafety);

    const int elements = static_cast<int>(world.discs().size() + world.segments().size());
    if (elements > MaxElements || static_cast<int>(world.grains().size()) > MaxElements)
        throw std::invalid_argument("the run would have " + std::to_string(elements) +
                                    " elements; at most " + std::to_string(MaxElements) +
                                    " fit the files");

    const int saved = options.savedSteps > 0
                          ? options.savedSteps
                          : (options.large ? DefaultLargeSteps : DefaultSettlingSteps);
    int every = options.every;
    if (every == 0) {
        every =
            options.large
                ? DefaultLargeEvery
                : std::max(1, static_cast<int>(std::ceil(
                                  SettlingDuration / (std::max(1, saved - 1) * world.timeStep()))));
    }

    DemoSimSummary summary;
    summary.elements = elements;
    summary.grains = static_cast<int>(world.grains().size());
    summary.savedSteps = saved;
    summary.every = every;
    summary.timeStep = world.timeStep();
    summary.inputFile = options.outDir / "input.dat";
    summary.outputFile = options.outDir / ("out-" + options.name + ".dat");
    summary.contactFile = options.outDir / ("cnt-" + options.name + ".dat");
    summary.contactStepFile = options.outDir / ("cn2-" + options.name + ".dat");

    std::filesystem::create_directories(options.outDir);
    const RunInfo info{world.timeStep(), every, saved};
    writeInputFile(summary.inputFile, world, info);
    OutputWriter writer(summary.outputFile, summary.contactFile, summary.contactStepFile);
    writer.writeHeader(world, info);

    // Forces are always those of the current positions, so a saved step's contacts
    // belong to the positions written with it; the first saved step is the start.
    world.computeForces();
    for (int k = 0; k < options.settle; ++k) {
        world.integrate();
        world.computeForces();
    }
    for (int step = 1; step <= saved; ++step) {
        const StepContactCounts counts = writer.writeStep(step, world);
        summary.maxContacts = std::max(summary.maxContacts, counts.elementElement + counts.wall);
        summary.maxElementElementContacts =
            std::max(summary.maxElementElementContacts, counts.elementElement);
        summary.maxContactElement = std::max(summary.maxContactElement, counts.maxElement);
        if (step == saved)
            break;
        for (int k = 0; k < every; ++k) {
            world.integrate();
            world.computeForces();
        }
    }
    writer.close();
    return summary;
}

std::string summaryLine(const DemoSimSummary& s)
{
    std::ostringstream line;
    line << "elements " << s.elements << ", grains " << s.grains << ", steps " << s.savedSteps
         << " (every " << s.every << " time steps of " << s.timeStep << " s)"
         << ", max contacts per step " << s.maxContacts << " (element-element "
         << s.maxElementElementContacts << ", highest element " << s.maxContactElement
         << "), output " << s.outputFile.string();
    return line.str();
}

ParsedArgs parseDemoSimArgs(const std::vector<std::string>& args)
{
    ParsedArgs parsed;
    DemoSimOptions& o = parsed.options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            parsed.help = true;
            continue;
        }
        if (a == "--large") {
            o.large = true;
            continue;
        }
        if (a == "--no-int16-limit") {
            o.noInt16Limit = true;
            continue;
        }
        const bool takesValue = a == "--out" || a == "--seed" || a == "--grains" ||
                                a == "--steps" || a == "--every" || a == "--name" ||
                                a == "--settle";
        if (!takesValue) {
            parsed.error = "unknown argument: " + a;
            return parsed;
        }
        if (i + 1 >= args.size()) {
            parsed.error = a + " needs a value";
            return parsed;
        }
        const std::string& v = args[++i];
        long long n = 0;
        if (a == "--out") {
            o.outDir = v;
        } else if (a == "--name") {
            o.name = v;
        } else if (a == "--seed" && parseInt(v, 0, 4294967295LL, n)) {
            o.seed = static_cast<std::uint32_t>(n);
        } else if (a == "--grains" && parseInt(v, 1, MaxElements, n)) {
            o.grains = static_cast<int>(n);
        } else if (a == "--steps" && parseInt(v, 1, 1000000, n)) {
            o.savedSteps = static_cast<int>(n);
        } else if (a == "--settle" && parseInt(v, 0, 100000000, n)) {
            o.settle = static_cast<int>(n);
        } else if (a == "--every" && parseInt(v, 1, 100000000, n)) {
            o.every = static_cast<int>(n);
        } else {
            parsed.error = "bad value for " + a + ": " + v;
            return parsed;
        }
    }
    return parsed;
}

std::string usageText()
{
    return "Usage: granoscope-demo-sim [OPTION]...\n"
           "\n"
           "Simulates grains settling under gravity in a box and writes input.dat,\n"
           "out-SUFFIX.dat, cnt-SUFFIX.dat and cn2-SUFFIX.dat into DIR.\n"
           "\n"
           "  --out DIR           folder for the files (default: .)\n"
           "  --seed N            random seed (default: 1)\n"
           "  --grains N          number of clumps of the settling run (default: 220)\n"
           "  --steps N           saved steps (default: 100; 10 with --large)\n"
           "  --every K           time steps between saved steps (default: spread 0.8 s of\n"
           "                      simulated time over the saved steps; 20 with --large)\n"
           "  --settle K          time steps run before the first saved step (default: 0)\n"
           "  --name SUFFIX       output base name (default: ex)\n"
           "  --large             benchmark run: about 50,000 elements, the lower rows a\n"
           "                      touching stack with about 33,000 contacts per step, all\n"
           "                      within the contact files' 16-bit fields\n"
           "  --no-int16-limit    with --large: a higher stack with about 39,500 contacts per\n"
           "                      step, more than 32767 of them element-element\n";
}

} // namespace granoscope::demosim
