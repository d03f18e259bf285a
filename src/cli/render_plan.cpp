// SPDX-License-Identifier: MIT
#include "cli/render_plan.h"

#include "cli/render_support.h"

namespace granoscope::cli {

namespace {

// Boils a command's options down to the one RenderPlan that later stages read. The first test that
// holds picks the task, so their order is the rule: counting beats jobs, jobs beat a frame range,
// and a range beats --first. Without an output file no test holds and a single picture is left.
// planRender then adds the absolute paths and picture settings.
RenderTask taskOf(const RenderOptions& o)
{
    if (o.output && o.count)
        return RenderTask::Count;
    // --jobs applies to exports of frame files, not to a movie or a single picture.
    if (o.jobs > 1 && o.output && !o.first && !o.video)
        return RenderTask::Jobs;
    if (o.output && (o.steps || o.frames || o.part))
        return RenderTask::FrameRange;
    if (o.output && !o.first)
        return RenderTask::WholeExport;
    return RenderTask::SingleFrame;
}

} // namespace

RenderPlan planRender(const RenderOptions& options)
{
    RenderPlan plan;
    plan.options = options;
    plan.task = taskOf(options);
    if (options.input)
        plan.input = absolutePath(*options.input);
    if (options.output)
        plan.output = absolutePath(*options.output);
    plan.frames.format = options.format;
    plan.frames.size = options.size;
    plan.frames.antialias = options.antialias;
    plan.frames.lineScale = options.lineScale;
    if (options.outDir)
        plan.frames.folder = absolutePath(*options.outDir);
    // Goes by the options as well as the task: --count without an output file is planned as a
    // single frame and still turns the index on.
    plan.stepIndex = options.steps || options.frames || options.part || options.count ||
                     plan.task == RenderTask::Jobs;
    plan.measureRows = {options.measuresFile.has_value(), options.chainsFile.has_value(),
                        options.grainsFile.has_value()};
    return plan;
}

} // namespace granoscope::cli
