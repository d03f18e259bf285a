// SPDX-License-Identifier: MIT
#pragma once
// A granoscope-render command's options checked and resolved once into what
// the command does: the one task it carries out, its files by absolute path,
// how each frame is drawn and where it goes, and what the viewer must keep.
// The viewer's set-up, the export and the jobs take this plan; none of them
// decides again from the raw options.

#include "analysis/measure_csv.h"
#include "cli/render_options.h"

#include <optional>
#include <string>

namespace granoscope::cli {

// What a command writes, decided in this order.
enum class RenderTask {
    Count,       // --count with an output file: the run's counts
    Jobs,        // an export of frame files split into --jobs N parallel jobs
    FrameRange,  // --steps, --frames or --part: those frames of the export
    WholeExport, // every frame of the run, as files or into the movie
    SingleFrame, // --first, or no output file: one picture
};

// How every frame is drawn and where the frame files go.
struct FramePlan {
    FrameFormat format = FrameFormat::Bmp;
    int size = WindowPictureSize;
    bool antialias = false;
    std::optional<double> lineScale;
    // --out made absolute; without it, the viewer's working directory.
    std::optional<std::string> folder;
    // True when a movie frame is the window's own picture; otherwise each one
    // is drawn again at `size`.
    bool movieShowsWindowPicture() const
    {
        return size == WindowPictureSize && !antialias && !lineScale;
    }
};

struct RenderPlan {
    RenderOptions options; // as given (an imported run's output already set)
    RenderTask task = RenderTask::SingleFrame;
    std::optional<std::string> input, output; // absolute paths
    FramePlan frames;
    // Only a frame range, parallel jobs and --count look steps up; the index
    // of a long run would hold memory that grows with it.
    bool stepIndex = false;
    MeasureRowKinds measureRows;
};

// The plan of `options`.
[[nodiscard]] RenderPlan planRender(const RenderOptions& options);

} // namespace granoscope::cli
