// SPDX-License-Identifier: MIT
#pragma once
// What a granoscope-render command line asks for, and the parser that turns
// the arguments into it. Prompt answers stay text, as the user would type them
// into the window's prompts; the parser only checks that they are numbers.

#include "analysis/measures.h"
#include "export/frame_writer.h"
#include "import/importer.h"
#include "render/surface.h"
#include "model/capacity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace granoscope {

enum class ContactChoice { No, Lines, Select };
enum class ViewChoice { Normal, Combined };
enum class NumbersChoice { Off, Element, Grain };

// K/N of --part: the K-th (0..N-1) of N near-equal frame ranges.
struct PartChoice {
    std::int64_t index = 0, count = 1;
};

// FIRST:LAST of --steps or --frames; either end may be left out.
struct NumberRange {
    std::optional<std::int64_t> first, last;
};

struct RenderOptions {
    std::optional<std::string> input;  // --input
    std::optional<std::string> output; // OUTPUT_FILE
    // --import FORMAT: the positional arguments are another code's files,
    // converted into a temporary run that is then rendered.
    std::optional<ImportFormat> importFormat;
    std::vector<std::string> importFiles;

    // Display options, in the order they are applied.
    std::optional<ViewChoice> view;
    std::vector<std::string> exceptions;  // answers to the exception prompt
    std::optional<std::string> periodicX; // --periodic WX[,WY]
    std::string periodicY = "0";
    std::optional<NumbersChoice> numbers;
    bool bars = false;
    int nskip = 0; // already capped at the stride's maximum
    std::optional<std::string> ratio;
    std::optional<ContactChoice> contacts;
    bool noColor = false;
    bool legend = false;      // --legend: the force key in the picture's corner
    bool forceChains = false; // --force-chains: the chains drawn over the picture

    bool first = false;
    std::optional<NumberRange> steps;  // --steps FIRST:LAST (step numbers as written)
    std::optional<NumberRange> frames; // --frames A:B (1 = the first frame)
    std::optional<PartChoice> part;    // --part K/N
    bool count = false;                // --count: print the run's counts and exit
    std::optional<std::string> outDir;
    FrameFormat format = FrameFormat::Bmp;
    // --video FILE: the frames go into one movie (.mp4 or .webm) instead.
    std::optional<std::string> video;
    int fps = 25; // --fps
    // Pictures for figures: --size N draws every frame at N x N pixels (the
    // window's 533 by default), --antialias with smooth edges.
    int size = WindowPictureSize;
    bool antialias = false;
    // --line-scale S: line widths S times the window's (default: size / 533).
    std::optional<double> lineScale;
    std::optional<std::string> logFile;   // "-" is standard output
    std::optional<std::string> statsFile; // --stats, CSV; "-" is standard output
    // --measures, --chains, --grains: the measures of the force network as
    // CSV ("-" is standard output), with the parameters of
    // --rattler-contacts, --chain-stress, --chain-angle and --chain-min.
    std::optional<std::string> measuresFile, chainsFile, grainsFile;
    MeasureParameters measures;
    bool quiet = false;
    // --jobs N: the frames of an export split into N contiguous ranges drawn
    // side by side (1, the default, draws them one after another).
    int jobs = 1;
    // --capacity ELEMENTS[,CONTACTS]: the most elements and contacts a step
    // of the files may have (an imported run gets one that fits it).
    Capacity capacity;
};

// The most parts --part may split a run into.
inline constexpr std::int64_t MaxParts = 1000000;

// The most --jobs a command may ask for.
inline constexpr int MaxJobs = 64;

struct ParseResult {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    RenderOptions options;
    std::string error; // the one-line reason of a usage error
};

// The arguments after the program name.
[[nodiscard]] ParseResult parseRenderArgs(const std::vector<std::string>& args);

// The --help text.
std::string renderUsage();

} // namespace granoscope
