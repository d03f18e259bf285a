// SPDX-License-Identifier: MIT
#include "cli/render_setup.h"

#include "cli/render_command.h"

#include <ostream>

namespace granoscope::cli {

// The View menu items, in the order documented in the usage text.
void applyDisplayOptions(Viewer& viewer, ScriptedHost& host, const RenderOptions& o)
{
    if (o.view)
        *o.view == ViewChoice::Normal ? viewer.viewNormal() : viewer.viewCombined();
    if (!o.exceptions.empty()) {
        // The answers, then a cancel (the empty queue) closes the list.
        host.setAnswers(o.exceptions);
        viewer.viewException();
        // Dropping what is left keeps an unused answer from reaching a later prompt.
        host.setAnswers({});
    }
    if (o.periodicX) {
        // The queue hands these out in order, x first; periodicY starts as "0", so a second prompt
        // gets an answer even when only WX was given.
        host.setAnswers({*o.periodicX, o.periodicY});
        viewer.periodicOn();
        host.setAnswers({});
    }
    if (o.numbers) {
        switch (*o.numbers) {
        case NumbersChoice::Off:
            viewer.numbersOff();
            break;
        case NumbersChoice::Element:
            viewer.elementNumbersOn();
            break;
        case NumbersChoice::Grain:
            viewer.grainNumbersOn();
            break;
        }
    }
    if (o.bars)
        viewer.barOn();
}

void applyContactChoice(Viewer& viewer, ContactChoice choice)
{
    switch (choice) {
    case ContactChoice::No:
        viewer.option1Click();
        break;
    case ContactChoice::Lines:
        viewer.option2Click();
        break;
    case ContactChoice::Select:
        viewer.option3Click();
        break;
    }
}

// The span of --steps or --frames, or of the whole run; nothing when it holds
// no frame, with `status` the command's exit status (a reason on `err`).
std::optional<FrameSpan> frameSpan(const Viewer& viewer, const RenderOptions& o, std::ostream& err,
                                   int& status)
{
    // Success stands unless a branch below changes it, so a caller that gets no span must read
    // `status` to tell an empty range from an error.
    status = exitcode::Success;
    const StepIndex* index = viewer.stepIndex();
    // The whole run's span needs the index too, because runFrames is computed from its size;
    // planRender switches it on only for ranges, jobs and --count.
    if (!index) {
        status = exitcode::FileError;
        return std::nullopt;
    }
    index->waitUntilCaughtUp();
    const std::int64_t steps = static_cast<std::int64_t>(index->size());
    const std::int64_t passes = viewer.playback().passes();
    const std::int64_t frameCount = exportFrameCount(steps, passes);
    // Frames count from 1 and index entries from 0: with 3 passes, frame 2 reads entry 3. Keeping
    // k within frameCount keeps the entry inside the index.
    const auto stepOf = [&](std::int64_t k) {
        return index->entry(static_cast<std::size_t>((k - 1) * passes))->step;
    };
    FrameSpan span;
    span.runFrames = frameCount;
    if (o.part) {
        // The K-th of N near-equal ranges: frames K*W/N + 1 .. (K+1)*W/N.
        span.first = o.part->index * frameCount / o.part->count + 1;
        // Multiplying before dividing makes neighbouring parts meet without gap or overlap: 10
        // frames in 3 parts give 1..3, 4..6 and 7..10.
        span.last = (o.part->index + 1) * frameCount / o.part->count;
        // More parts than frames leaves some empty: 2 frames in 3 parts give part 0 the range
        // 1..0. That is reported, but `status` stays Success.
        if (*span.last < span.first) {
            err << ProgramName << ": part " << o.part->index << "/" << o.part->count
                << " holds no frame: the run has " << frameCount << " frames\n";
            return std::nullopt;
        }
        return span;
    }
    if (!o.steps && !o.frames)
        return span;
    if (o.frames) {
        span.first = o.frames->first.value_or(1);
        span.last = o.frames->last;
        if (span.first > frameCount) {
            err << ProgramName << ": --frames starts at frame " << span.first
                << ", but the run has " << frameCount << " frames\n";
            status = exitcode::FileError;
            return std::nullopt;
        }
        return span;
    }
    const std::int64_t lastStep = steps == 0 ? 0 : index->entry(steps - 1)->step;
    if (steps == 0 || (o.steps->first && *o.steps->first > lastStep)) {
        err << ProgramName << ": --steps starts at step " << o.steps->first.value_or(0)
            << ", but the run ends at step " << lastStep << "\n";
        status = exitcode::FileError;
        return std::nullopt;
    }
    // Moves to the first frame whose step is not below FIRST. With frames showing steps 100, 200
    // and 300, 150:350 starts at frame 2. The bound is tested before stepOf, so the lookup stays
    // within the exported frames.
    while (o.steps->first && span.first <= frameCount && stepOf(span.first) < *o.steps->first)
        ++span.first;
    if (o.steps->last) {
        // k is the last frame known to fit. It starts one short of the span, so no match leaves it
        // below first: with the same steps, 210:290 starts at frame 3 and k stays 2.
        std::int64_t k = span.first - 1;
        while (k + 1 <= frameCount && stepOf(k + 1) <= *o.steps->last)
            ++k;
        if (k < span.first)
            return std::nullopt; // no frame of the run shows those steps
        span.last = k;
    }
    if (span.first > frameCount)
        return std::nullopt;
    return span;
}

// For example, 10 steps at 3 passes give 8 / 3 + 1 = 3 frames, on steps 1, 4 and 7. Step 10 would
// be the next one shown, but no step follows it, so it is not written.
std::int64_t exportFrameCount(std::int64_t steps, std::int64_t passes)
{
    // Frame k shows step (k - 1) * passes + 1 and is written when a step follows it.
    return steps <= 1 ? 0 : (steps - 2) / passes + 1;
}

// Opens the files and applies the options; false when something stopped the
// run on the way.
bool setUpViewer(Viewer& viewer, ScriptedHost& host, const RunState& state, const RenderPlan& plan)
{
    const RenderOptions& o = plan.options;
    viewer.setFrameFormat(plan.frames.format);
    viewer.setFramePicture(plan.frames.size, plan.frames.antialias);
    viewer.setLineScale(plan.frames.lineScale);
    viewer.setCapacity(o.capacity);
    viewer.setStepIndexEnabled(plan.stepIndex);
    if (plan.frames.folder)
        viewer.setFrameDirectory(*plan.frames.folder);
    viewer.load();
    viewer.setMeasureParameters(o.measures);
    host.keepMeasures(plan.measureRows);
    if (plan.measureRows.any())
        viewer.logMeasureParametersOnce();
    if (o.legend)
        viewer.setForceKey(true);
    if (o.forceChains)
        viewer.setForceChains(true);

    if (plan.input) {
        host.queueFile(*plan.input);
        viewer.openInputFile();
        // A failed input ends the set-up here, before the output file is opened.
        if (state.stopped())
            return false;
    }
    if (plan.output) {
        host.queueFile(*plan.output);
        viewer.openOutputFile();
        if (state.stopped())
            return false;
    }

    applyDisplayOptions(viewer, host, o);
    for (int i = 0; i < o.nskip; ++i)
        viewer.nskipUp();
    if (o.ratio) {
        host.setAnswers({*o.ratio});
        viewer.ratioButton();
        host.setAnswers({});
    }
    if (o.contacts) {
        applyContactChoice(viewer, *o.contacts);
        if (state.stopped())
            return false;
    }
    if (o.noColor) {
        viewer.colourButton();
        if (state.stopped())
            return false;
    }
    // Catches a failure or signal from the steps above that have no check of their own, such as
    // the ratio.
    return !state.stopped();
}

} // namespace granoscope::cli
