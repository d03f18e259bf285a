// SPDX-License-Identifier: MIT
#pragma once
// How a granoscope-render command's options reach the viewer: the files and
// the View menu in the documented order, and the frames an export writes.

#include "cli/render_options.h"
#include "cli/render_plan.h"
#include "cli/render_support.h"

#include <cstdint>
#include <iosfwd>
#include <optional>

namespace granoscope::cli {

// The View menu items, in the order documented in the usage text.
void applyDisplayOptions(Viewer& viewer, ScriptedHost& host, const RenderOptions& o);
void applyContactChoice(Viewer& viewer, ContactChoice choice);

// The frames an export writes: the whole export's frames k = first..last,
// where frame k shows the step (k - 1) * (nskip + 1) of the run (counted from
// 0); no last when the export runs to the end of the run. `runFrames` is the
// number of frames the whole export writes.
struct FrameSpan {
    std::int64_t first = 1;
    std::optional<std::int64_t> last;
    std::int64_t runFrames = 0;
};

// The span of --steps or --frames, or of the whole run; nothing when it holds
// no frame, with `status` the command's exit status (a reason on `err`).
[[nodiscard]] std::optional<FrameSpan> frameSpan(const Viewer& viewer, const RenderOptions& o,
                                                 std::ostream& err, int& status);

// The frames a whole export of `steps` steps writes, advancing `passes` steps
// a frame: every frame on screen but the one shown when the output file ends.
std::int64_t exportFrameCount(std::int64_t steps, std::int64_t passes);

// Opens the plan's files and applies its options; false when something
// stopped the run on the way.
[[nodiscard]] bool setUpViewer(Viewer& viewer, ScriptedHost& host, const RunState& state,
                               const RenderPlan& plan);

} // namespace granoscope::cli
