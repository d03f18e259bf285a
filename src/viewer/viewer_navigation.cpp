// SPDX-License-Identifier: MIT
// Moving through a run by its step index: "Go to step...", "Step back",
// "First step", "Last step", and the frame ranges of the batch export. A step
// reached this way is read and drawn as the timer tick reads and draws it.

#include "contacts/contact_reader.h"
#include "model/model_readers.h"
#include "render/scene_renderer.h"
#include "viewer/messages.h"
#include "viewer/viewer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace granoscope {

namespace {

std::unique_ptr<NumberStream> openAt(const std::string& path, std::int64_t offset)
{
    auto s = NumberStream::openFileAt(path, offset);
    if (!s)
        throw std::runtime_error("cannot open " + path + " at byte " + std::to_string(offset));
    return s;
}

// Why the index holds no contacts for the step `ordinal`: the contact files
// are read on from the last step the index has contacts for until they end,
// fail or disagree with the output file; the error tells that place, its
// lines counted from the start of the file.
ReadError contactGap(const StepIndex& index, std::size_t ordinal, const Capacity& capacity)
{
    const std::size_t known = index.contactSize();
    std::size_t k = 0;
    std::int64_t stepsAt = 0, recordsAt = 0;
    if (known > 0) {
        k = known - 1;
        if (const auto last = index.entry(k)) {
            stepsAt = last->contactSteps;
            recordsAt = last->contactRecords;
        }
    }
    const auto steps = openAt(index.files().contactSteps, stepsAt);
    const auto records = openAt(index.files().contactRecords, recordsAt);
    ContactState scratch;
    scratch.capacity = capacity;
    try {
        for (; k <= ordinal; ++k) {
            const auto e = index.entry(k);
            if (!e)
                break;
            const NumberStream::Mark before = steps->mark();
            if (readContactStepWithoutTurns(*steps, *records, e->step, scratch) ==
                ContactStepResult::Mismatch) {
                // The file was opened to go back in (openAt); were the seek to
                // fail, the read below would report that error instead.
                (void)steps->returnTo(before);
                const std::int32_t found = steps->nextInt32("contact step number");
                throw steps->errorAtLastItem("the contact line of step " + std::to_string(e->step),
                                             "that of step " + std::to_string(found));
            }
        }
    } catch (const ReadError& re) {
        return countedFromFileStart(re, re.file() == steps->name() ? stepsAt : recordsAt);
    }
    // The files read well up to here: they have grown since the index looked.
    return countedFromFileStart(
        steps->errorAtLastItem(
            "the contact line of step " +
                std::to_string(index.entry(ordinal) ? index.entry(ordinal)->step : 0),
            "the end of the indexed contacts"),
        stepsAt);
}

} // namespace

void Viewer::startStepIndex()
{
    if (!stepIndexEnabled_)
        return;
    const ContactFileNames names = contactFileNames(filepart_, filenoc_);
    const StepIndexFiles files{outputFileName_, resolve(names.cont2file), resolve(names.contfile)};
    if (offeredIndex_) {
        const StepIndexFiles& offered = offeredIndex_->files();
        if (offered.output == files.output && offered.contactSteps == files.contactSteps &&
            offered.contactRecords == files.contactRecords) {
            index_ = offeredIndex_;
            return;
        }
    }
    StepIndex::Options options;
    options.capacity = model_.capacity;
    index_ = std::make_shared<StepIndex>(files, options);
}

bool Viewer::canNavigate()
{
    dropReadAhead();
    if (outputLoaded_ && index_ && file2_)
        return true;
    logMessage(std::string(msg::NoRunToMoveIn));
    return false;
}

// The step on screen: the record that the output file was last read in.
std::optional<std::size_t> Viewer::shownOrdinal() const
{
    const std::int64_t at = file2_->bytesConsumed();
    index_->waitForOffset(at);
    return index_->ordinalAtOffset(at);
}

// Step 1's mean normal force is the force lines' reference; forward play reads
// it when the contact option rewinds the run. When it has not been read since
// the contact files were chosen, it is read here through the index, without a
// message, so that a jump draws the lines that forward play draws.
void Viewer::readStepOneMean()
{
    if (stepOneContactsRead_)
        return;
    const auto ordinal = index_->atOrBefore(1);
    if (!ordinal)
        return;
    index_->waitForOrdinal(*ordinal, true);
    const auto e = index_->entry(*ordinal);
    if (!e || e->step != 1 || e->contactSteps < 0)
        return;
    auto steps = openAt(index_->files().contactSteps, e->contactSteps);
    auto records = openAt(index_->files().contactRecords, e->contactRecords);
    ContactState scratch = contacts_;
    // Files that disagree at step 1 leave scratch's mean as contacts_ holds it.
    (void)readContactStep(*steps, *records, 1, scratch, model_, true);
    contacts_.avfn0 = scratch.avfn0;
    stepOneContactsRead_ = true;
}

// Reads the step `ordinal` (0 = first) and draws it as the tick does. On a
// reading error the picture, the model and the files' positions stay as they were.
bool Viewer::showStep(std::size_t ordinal)
{
    const BackupScope backup{*this};
    const bool withContacts = controls_.contactOption != 1;
    index_->waitForOrdinal(ordinal, withContacts);
    const auto e = index_->entry(ordinal);
    if (!e)
        return false;
    // The steps between the one shown and this one are not read.
    host_.jumped();
    saveBackup();
    std::unique_ptr<NumberStream> old2, old4, old7;
    try {
        std::unique_ptr<NumberStream> out = openAt(index_->files().output, e->output);
        std::unique_ptr<NumberStream> records, steps;
        if (withContacts) {
            readStepOneMean();
            if (e->contactSteps < 0) {
                // The contact files end (or disagree) before this step; the
                // error's lines already count from the start of the file.
                stepReadFailedAt(contactGap(*index_, ordinal, contacts_.capacity));
                return false;
            }
            records = openAt(index_->files().contactRecords, e->contactRecords);
            steps = openAt(index_->files().contactSteps, e->contactSteps);
        }
        old2 = std::exchange(file2_, std::move(out));
        if (withContacts) {
            old4 = std::exchange(file4_, std::move(records));
            old7 = std::exchange(file7_, std::move(steps));
        }
        readStepRecord(*file2_, model_, StepReadMode::Positions);
        if (withContacts && !contactPart(false))
            return false;
        lastStepRead_ = model_.istep;
        controls_.Label3 = std::to_string(model_.istep);
        clearAndDraw();
        return true;
    } catch (const std::exception& ex) {
        stepReadFailed(ex);
        if (old2)
            file2_ = std::move(old2);
        if (old4)
            file4_ = std::move(old4);
        if (old7)
            file7_ = std::move(old7);
        return false;
    }
}

void Viewer::moved(std::string_view what)
{
    logMessage(std::string(what) + std::to_string(model_.istep) + ".");
}

void Viewer::goToStep()
{
    if (!canNavigate())
        return;
    const std::string answer = ask(std::string(msg::GoToPrompt));
    if (answer.empty())
        return; // cancelled
    const auto value = parseDecimal(answer);
    if (!value || std::isnan(*value)) {
        logMessage("\"" + answer + "\"" + std::string(msg::NotAStepNumber));
        host_.beep();
        return;
    }
    // The nearest step at or before the number typed.
    const double limit = std::floor(*value);
    const auto target = static_cast<std::int32_t>(
        std::clamp(limit, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                   static_cast<double>(std::numeric_limits<std::int32_t>::max())));
    index_->waitForStep(target);
    const auto ordinal = index_->atOrBefore(target);
    if (!ordinal) {
        logMessage(std::string(msg::NoStepAtOrBefore) + std::to_string(target) + ".");
        host_.beep();
        return;
    }
    if (showStep(*ordinal))
        moved(msg::MovedTo);
}

void Viewer::stepBack()
{
    if (!canNavigate())
        return;
    const auto current = shownOrdinal();
    if (!current || *current == 0) {
        logMessage(std::string(msg::AtFirstStep));
        return;
    }
    // One shown frame back: as many steps as a tick goes forward, at most to the first.
    const auto passes = static_cast<std::uint64_t>(playback_.passes());
    const std::size_t target = *current > passes ? *current - passes : 0;
    if (showStep(target))
        moved(msg::MovedBackTo);
}

void Viewer::firstStep()
{
    if (!canNavigate())
        return;
    index_->waitForOrdinal(0);
    if (index_->size() == 0) {
        logMessage(std::string(msg::NoStepAtOrBefore) + std::to_string(model_.istep) + ".");
        return;
    }
    if (showStep(0))
        moved(msg::MovedToFirst);
}

void Viewer::lastStep()
{
    if (!canNavigate())
        return;
    index_->waitUntilCaughtUp();
    const std::size_t n = index_->size();
    if (n == 0) {
        logMessage(std::string(msg::NoStepAtOrBefore) + std::to_string(model_.istep) + ".");
        return;
    }
    if (showStep(n - 1))
        moved(msg::MovedToLast);
}

void Viewer::exportFrames(std::int64_t firstFrame, std::optional<std::int64_t> lastFrame)
{
    if (!rewind())
        return;
    if (firstFrame > 1) {
        // A range's statistics rows start at its first frame, as a whole export's at step 1.
        host_.runRestarted();
        // The k-th frame of a whole export shows the step (k - 1) * (nskip + 1).
        const auto ordinal = static_cast<std::size_t>((firstFrame - 1) * playback_.passes());
        if (!index_ || !showStep(ordinal))
            return;
    }
    exportLoop(999 + firstFrame, lastFrame ? std::optional(1000 + *lastFrame) : std::nullopt);
}

bool Viewer::enterFrameRange(std::int64_t exportFirst, std::int64_t firstFrame,
                             const AngleSource& angles)
{
    if (firstFrame < 2 || !index_ || !rewind())
        return false;
    host_.runRestarted();
    // Only the relative rotation of the contact averages remembers the
    // frames drawn before; without contacts nothing of them is seen. The
    // export drew frame 1 at its rewind, then exportFirst on. Under "grain
    // select" the contacts decide which elements turn: those are replayed here.
    const std::int64_t from = std::max<std::int64_t>(2, exportFirst), to = firstFrame - 2;
    const bool given =
        controls_.contactOption == 2 && angles && angles(model_, from, to, model_.angref);
    if (controls_.contactOption != 1 && !given && !replayReferenceAngles(from, to))
        return false;
    if (firstFrame == 2)
        return true; // frame 1 is on screen after the rewind
    return showStep(static_cast<std::size_t>((firstFrame - 2) * playback_.passes()));
}

void Viewer::exportEnteredRange(std::int64_t firstFrame, std::optional<std::int64_t> lastFrame)
{
    exportLoop(998 + firstFrame, lastFrame ? std::optional(1000 + *lastFrame) : std::nullopt,
               false);
}

// Frames fromFrame..toFrame as the export draws them, reduced to what drawing does to
// the reference angles: each frame's step is read (with its contacts under
// "grain select", whose marks decide which elements are drawn) and its
// elements' reference angles turned.
bool Viewer::replayReferenceAngles(std::int64_t fromFrame, std::int64_t toFrame)
{
    const bool select = controls_.contactOption == 3;
    const std::int64_t passes = playback_.passes();
    // Pending events run at each replayed frame, as at each exported one, so
    // that a stop asked for meanwhile ends a replay of many frames at once.
    const bool cancelFlag = gblnCancelFlag_;
    gblnCancelFlag_ = false;
    try {
        for (std::int64_t frame = fromFrame; frame <= toFrame; ++frame) {
            host_.processEvents();
            if (gblnCancelFlag_)
                return false;
            const auto ordinal = static_cast<std::size_t>((frame - 1) * passes);
            index_->waitForOrdinal(ordinal, select);
            const auto e = index_->entry(ordinal);
            if (!e || (select && e->contactSteps < 0))
                throw std::runtime_error("the step index ends before frame " +
                                         std::to_string(frame));
            auto out = openAt(index_->files().output, e->output);
            readStepRecord(*out, model_, StepReadMode::Positions);
            if (select) {
                auto steps = openAt(index_->files().contactSteps, e->contactSteps);
                auto records = openAt(index_->files().contactRecords, e->contactRecords);
                if (readContactStep(*steps, *records, model_.istep, contacts_, model_, false) ==
                    ContactStepResult::Mismatch)
                    throw std::runtime_error("the contact files disagree at step " +
                                             std::to_string(model_.istep));
                markStrongContacts(contacts_, model_.nelem);
            }
            turnReferenceAngles(model_, select ? &contacts_.isel : nullptr);
        }
    } catch (const std::exception& ex) {
        stepReadFailed(ex);
        return false;
    }
    gblnCancelFlag_ = cancelFlag;
    return true;
}

} // namespace granoscope
