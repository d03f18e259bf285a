// SPDX-License-Identifier: MIT
#pragma once
// --jobs: the frames of an export drawn by several viewers side by side, and
// their logs, statistics and frames joined as one export would leave them.

#include "analysis/measure_csv.h"
#include "cli/render_plan.h"
#include "cli/render_setup.h"
#include "cli/render_support.h"
#include "cli/row_spill.h"

#include <csignal>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace granoscope::cli {

// What the jobs together leave: the frames written, the first failure, the
// statistics rows, whether a signal cut the run short.
struct JobsOutcome {
    long long frames = 0;
    std::optional<Failure> failure;
    StatisticsSeries statistics;
    MeasuresSeries measures;
    // The grains rows: each job's, from the step its rows start at.
    std::vector<std::pair<RowSpill, std::size_t>> grainRows;
    bool signalled = false;
};

// How the processors are shared: how many jobs an export of `frames` frames
// runs when `asked` are asked for (--jobs N, or --jobs auto's processor
// count), at most one per two frames, and how many threads each job's reading
// and drawing of a frame may use, so that the jobs together ask for no more
// than `processors` (at least one each).
struct JobPlan {
    int jobs = 1;
    int threadsPerJob = 1;
};
JobPlan planJobs(int asked, int processors, std::int64_t frames);

// The span of a whole export for jobs, without waiting for the step index to
// reach the end of the run: the frame count is estimated from the size of the
// first steps' records and of the output file, and the jobs settle their
// ranges against the index as they go (a range beyond the end is left empty).
// Nothing when the run has no index (the opening failed and said why).
std::optional<FrameSpan> estimatedSpan(const Viewer& viewer);

// The export of `span` in parallel jobs. The first job is the command's own
// viewer (already set up, writing the log as it goes); every other job sets up
// a viewer of its own the same way on a thread of its own, enters its range
// and writes its frames. Afterwards the jobs are taken in order, as the one
// export would have written them: their messages follow in the log, their
// rows in the statistics, until the first job that did not finish its range
// (a failure, a signal, a mismatch); the frames of the jobs after it are
// removed, as that export would never have written them.
JobsOutcome runJobs(Viewer& viewer, ScriptedHost& host, const RunState& state,
                    const RenderPlan& plan, const FrameSpan& span, LogWriter* log,
                    const volatile std::sig_atomic_t* signal, const std::string& programDir);

} // namespace granoscope::cli
