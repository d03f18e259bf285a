// SPDX-License-Identifier: MIT
#include "dem_sim.h"

#include "dem_packing.h"
#include "dem_writer.h"

#include "io/option_parser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <type_traits>

namespace granoscope::demosim {

namespace {

constexpr int DefaultSettlingSteps = 100;
constexpr int DefaultLargeSteps = 10;
constexpr int DefaultLargeEvery = 20;
constexpr int DefaultDenseSteps = 5;
constexpr int DefaultDenseEvery = 5;
constexpr int DefaultDenseSettle = 5;
constexpr double SettlingDuration = 0.8; // s of simulated time: fall plus settling
// Fraction of sqrt(mass / stiffness) that World::finish takes as the time step. A mass on such a
// spring swings with the period 2 pi sqrt(m / k), so 0.08 gives about 79 time steps to one swing
// of the lightest disc.
constexpr double TimeStepSafety = 0.08;

// Callers can fill DemoSimOptions directly, so ranges that the argument parser already enforces
// are tested again here, along with combinations that it lets through.
void checkOptions(const DemoSimOptions& o)
{
    if (o.grains < 1)
        throw std::invalid_argument("--grains must be at least 1");
    // The parser sets dense by itself above this bound; a caller that fills the options in code
    // has to set it.
    if (o.grains > MaxElements && !o.dense)
        throw std::invalid_argument("--grains beyond " + std::to_string(MaxElements) +
                                    " needs the dense packing (--dense)");
    // Only the dense builder receives the clumps flag, so without dense it would be dropped
    // silently.
    if (o.clumps && !o.dense)
        throw std::invalid_argument("--clumps needs the dense packing (--dense)");
    // runDemoSim tests dense first, so with both set the large run would be ignored without a
    // word.
    if (o.dense && o.large)
        throw std::invalid_argument("--dense and --large are two different runs");
    // Zero passes for this count and the next: it asks for the run's own default.
    if (o.savedSteps < 0)
        throw std::invalid_argument("--steps must be at least 1");
    if (o.every < 0)
        throw std::invalid_argument("--every must be at least 1");
    // The name is pasted into "out-" + name + ".dat" and its siblings; a slash would turn its
    // front part into a folder.
    if (o.name.empty() || o.name.find_first_of("/\\") != std::string::npos)
        throw std::invalid_argument("--name must be a non-empty file name part");
}

// Accepts text only when the whole of it is a decimal integer within lo..hi. from_chars skips no
// blanks and takes no plus sign, so " 5" and "+5" fail, as do empty text and numbers too large for
// long long. A number outside lo..hi has already been stored in value, so callers must test the
// result first.
bool parseInt(const std::string& text, long long lo, long long hi, long long& value)
{
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, value);
    // "12x" parses as 12 with ptr left at the x; the comparison with end is what rejects it.
    return r.ec == std::errc() && r.ptr == end && value >= lo && value <= hi;
}

} // namespace

// Builds the chosen packing, fixes the time step, then alternates between writing a saved step and
// advancing the world. The option and size checks come before the folder is created, so a run they
// reject leaves nothing on disk.
DemoSimSummary runDemoSim(const DemoSimOptions& options)
{
    checkOptions(options);
    Rng rng(options.seed);
    World world = options.dense   ? buildDenseWorld(options.grains, rng, options.clumps)
                  : options.large ? buildLargeWorld(rng, !options.noInt16Limit)
                                  : buildSettlingWorld(options.grains, rng);
    // finish() sets the time step, the grid size and the disc positions, so it has to follow the
    // last grain added and precede every use of timeStep().
    world.finish(TimeStepSafety);

    // Segments count as elements too, and a clump may hold several discs, so the bound on --grains
    // does not bound this total: 50000 clumps of two discs would already make 100000 elements.
    const int elements = static_cast<int>(world.discs().size() + world.segments().size());
    const int most = options.dense ? MaxDenseDiscs : MaxElements;
    if (elements > most || static_cast<int>(world.grains().size()) > most)
        throw std::invalid_argument("the run would have " + std::to_string(elements) +
                                    " elements; at most " + std::to_string(most) +
                                    " fit the files");

    const int saved = options.savedSteps > 0 ? options.savedSteps
                      : options.dense        ? DefaultDenseSteps
                      : options.large        ? DefaultLargeSteps
                                             : DefaultSettlingSteps;
    int every = options.every;
    // The simulated duration is spread over the gaps between saved steps, one fewer than the
    // steps. With 100 steps and a time step of 0.00001 s, 0.8 / (99 * 0.00001) is 808.1, rounded
    // up to 809. The inner max keeps a single saved step from dividing by zero.
    if (every == 0) {
        every =
            options.dense ? DefaultDenseEvery
            : options.large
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

    // An existing folder is no error. A failure throws filesystem_error, which derives from
    // std::runtime_error, as the header promises for I/O.
    std::filesystem::create_directories(options.outDir);
    const RunInfo info{world.timeStep(), every, saved};
    writeInputFile(summary.inputFile, world, info);
    OutputWriter writer(summary.outputFile, summary.contactFile, summary.contactStepFile);
    writer.writeHeader(world, info);
    if (options.dense)
        writer.setContactLimit(MaxDenseDiscs * 4);

    // Forces are always those of the current positions, so a saved step's contacts
    // belong to the positions written with it; the first saved step is the start.
    world.computeForces();
    // Zero is a real value here: --settle 0 turns off the 5 steps of the dense run, and only a
    // negative count selects the default.
    const int settle = options.settle >= 0 ? options.settle
                       : options.dense     ? DefaultDenseSettle
                                           : 0;
    // Moving first and recomputing second leaves forces and positions matched after each pass,
    // whatever the count.
    for (int k = 0; k < settle; ++k) {
        world.integrate();
        world.computeForces();
    }
    // The run takes settle + (saved - 1) * every time steps in all; the dense defaults give 5 + 4
    // * 5 = 25.
    for (int step = 1; step <= saved; ++step) {
        const StepContactCounts counts = writer.writeStep(step, world);
        // Wall contacts count here but not in the next figure. Each maximum is kept on its own, so
        // the two may come from different steps.
        summary.maxContacts = std::max(summary.maxContacts, counts.elementElement + counts.wall);
        summary.maxElementElementContacts =
            std::max(summary.maxElementElementContacts, counts.elementElement);
        summary.maxContactElement = std::max(summary.maxContactElement, counts.maxElement);
        // Motion after the last saved step would not be written, so the loop ends before computing
        // it.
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
    // Doubles print with the stream's default of six significant digits, so the time step shown is
    // rounded.
    std::ostringstream line;
    line << "elements " << s.elements << ", grains " << s.grains << ", steps " << s.savedSteps
         << " (every " << s.every << " time steps of " << s.timeStep << " s)"
         << ", max contacts per step " << s.maxContacts << " (element-element "
         << s.maxElementElementContacts << ", highest element " << s.maxContactElement
         << "), output " << s.outputFile.string();
    return line.str();
}

// Bad arguments are reported through parsed.error, not by throwing. Conflicts between options,
// such as --dense with --large, are left to checkOptions.
ParsedArgs parseDemoSimArgs(const std::vector<std::string>& args)
{
    ParsedArgs parsed;
    // The handlers below write through references into parsed, so they must run before this
    // function returns.
    DemoSimOptions& o = parsed.options;
    // A whole number from lo to hi into `target`.
    const auto number = [](std::string_view name, long long lo, long long hi, auto& target) {
        // The setter returns an error text, empty on success, and leaves target alone on a bad
        // value. It keeps name as a view, which holds because the rows below pass string literals.
        return [name, lo, hi, &target](const std::string& v) {
            long long n = 0;
            if (!parseInt(v, lo, hi, n))
                return "bad value for " + std::string(name) + ": " + v;
            // The cast narrows from long long, so each row's upper bound has to fit its target:
            // 4294967295 is the largest 32-bit seed.
            target = static_cast<std::remove_reference_t<decltype(target)>>(n);
            return std::string();
        };
    };
    const std::vector<CommandOption> options = {
        {"--help", false, setFlag(parsed.help), true},
        {"-h", false, setFlag(parsed.help), true},
        {"--version", false, setFlag(parsed.version), true},
        {"--large", false, setFlag(o.large)},
        {"--no-int16-limit", false, setFlag(o.noInt16Limit)},
        {"--out", true,
         [&o](const std::string& v) {
             o.outDir = v;
             return std::string();
         }},
        {"--name", true,
         [&o](const std::string& v) {
             o.name = v;
             return std::string();
         }},
        {"--seed", true, number("--seed", 0, 4294967295LL, o.seed)},
        {"--dense", false, setFlag(o.dense)},
        {"--clumps", false,
         [&o](const std::string&) {
             // Clumps of the dense packing: the settling run has its own.
             o.clumps = o.dense = true;
             return std::string();
         }},
        {"--grains", true,
         [&o, grains = number("--grains", 1, MaxDenseDiscs, o.grains)](const std::string& v) {
             // The count must be stored before it is compared: 60000 exceeds MaxElements and
             // switches to the dense packing. Together with --large, that is then rejected by
             // checkOptions.
             std::string error = grains(v);
             // The settling run holds at most MaxElements: more grains are a dense packing.
             if (error.empty() && o.grains > MaxElements)
                 o.dense = true;
             return error;
         }},
        {"--steps", true, number("--steps", 1, 1000000, o.savedSteps)},
        {"--settle", true, number("--settle", 0, 100000000, o.settle)},
        {"--every", true, number("--every", 1, 100000000, o.every)},
    };
    const OptionSyntax syntax = {
        .unknown = [](const std::string& name) { return "unknown argument: " + name; },
        .needsValue = [](const std::string& name) { return name + " needs a value"; },
        .takesNoValue = [](const std::string& name) { return name + " takes no value"; },
    };
    // The command takes no positional arguments, so a stray word is an error like an unknown
    // option.
    const auto operand = [](const std::string& a) { return "unknown argument: " + a; };
    parsed.error = parseOptions(args, options, operand, syntax);
    return parsed;
}

std::string usageText()
{
    // Defaults and limits are literal text here and do not follow the constants, so a changed
    // default has to be edited in both places.
    return "Usage: granoscope-demo-sim [OPTION]...\n"
           "\n"
           "Simulates grains settling under gravity in a box and writes input.dat,\n"
           "out-SUFFIX.dat, cnt-SUFFIX.dat and cn2-SUFFIX.dat into DIR.\n"
           "\n"
           "Options:\n"
           "  --out DIR           folder for the files (default: .)\n"
           "  --seed N            random seed (default: 1)\n"
           "  --grains N          number of clumps of the settling run (default: 220);\n"
           "                      beyond 50000 (up to 10000000), the discs of --dense\n"
           "  --steps N           saved steps (default: 100; 10 with --large)\n"
           "  --every K           time steps between saved steps (default: spread 0.8 s of\n"
           "                      simulated time over the saved steps; 20 with --large)\n"
           "  --settle K          time steps run before the first saved step (default: 0;\n"
           "                      5 with --dense)\n"
           "  --name SUFFIX       output base name (default: ex)\n"
           "  --large             benchmark run: about 50,000 elements, the lower rows a\n"
           "                      touching stack with about 33,000 contacts per step, all\n"
           "                      within the contact files' 16-bit fields\n"
           "  --no-int16-limit    with --large: a higher stack with about 39,500 contacts per\n"
           "                      step, more than 32767 of them element-element\n"
           "  --dense             a dense polydisperse packing of N discs (--grains) in a\n"
           "                      tight box, about two contacts a disc, with a short settling\n"
           "                      run (5 saved steps 5 time steps apart); a run beyond 50000\n"
           "                      elements opens with --capacity ELEMENTS,CONTACTS\n"
           "  --clumps            the dense packing with neighbouring discs of a row joined\n"
           "                      into rigid clumps of 1 to 4 discs (N counts the discs)\n"
           "  --help              show this text and exit\n"
           "  --version           show the version and exit\n";
}

} // namespace granoscope::demosim
