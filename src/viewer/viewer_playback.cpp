// SPDX-License-Identifier: MIT
// The Viewer's playback: a step forward, start, stop, the stride, the timer tick.
#include "viewer/viewer.h"

#include "viewer/read_ahead.h"
#include "viewer/viewer_text.h"

#include "contacts/contact_reader.h"
#include "contacts/contact_statistics.h"
#include "contacts/force_lines.h"
#include "export/background_writer.h"
#include "export/picture_writer.h"
#include "model/model_readers.h"
#include "render/image_surface.h"
#include "render/view_math.h"
#include "viewer/messages.h"

#include <QString>

#include <cmath>
#include <cstdio>
#include <filesystem>

namespace granoscope {

using namespace viewer_text;

// ---- stepping --------------------------------------------------------------------------

void Viewer::stepReadFailed(const std::exception& e)
{
    // A stream that a jump opened in the middle of its file counts lines and
    // items from there; the error is told in the whole file's.
    if (const auto* re = dynamic_cast<const ReadError*>(&e)) {
        for (const NumberStream* s : {file2_.get(), file4_.get(), file7_.get()}) {
            if (s && s->openedAt() > 0 && s->name() == re->file()) {
                stepReadFailedAt(countedFromFileStart(*re, s->openedAt()));
                return;
            }
        }
    }
    stepReadFailedAt(e);
}

void Viewer::stepReadFailedAt(const std::exception& e)
{
    restoreBackup();
    playback_.ianim = 0;
    std::string where(msg::TheOutputFile);
    if (const auto* re = dynamic_cast<const ReadError*>(&e))
        where = baseName(re->file());
    // The last step read whole, which under a stride lies past the one on screen.
    logMessage(msg::readingErrorAfterStep(where, lastStepRead_));
    reportFailure(e, outputFileName_);
    host_.beep();
}

Viewer::Advance Viewer::advanceStride(bool fromReadAhead)
{
    const std::int64_t passes = playback_.passes();
    // The last step read is drawn next: its measures are taken while it is
    // drawn, and the host gets them after (see MeasuringWhileDrawing).
    struct Hold {
        bool& on;
        ~Hold() { on = false; }
    } hold{holdMeasures_};
    measuresHeld_ = false;
    for (std::int64_t pass = 0; pass < passes; ++pass) {
        holdMeasures_ = fromReadAhead && pass + 1 == passes;
        ContactStepResult contacts = ContactStepResult::NoContacts;
        if (pass == 0 && fromReadAhead && takeReadAhead(contacts)) {
            if (controls_.contactOption != 1 && !contactsTaken(contacts, false))
                return Advance::Mismatch;
            lastStepRead_ = model_.istep;
            continue;
        }
        if (file2_->atEnd())
            return Advance::EndOfFile;
        if (backupDue_) {
            saveBackup();
            backupDue_ = false;
        }
        readStepRecord(*file2_, model_, StepReadMode::Positions);
        if (controls_.contactOption != 1 && !contactPart(false))
            return Advance::Mismatch;
        lastStepRead_ = model_.istep;
    }
    return Advance::Done;
}

void Viewer::stepByStep()
{
    dropReadAhead();
    if (!file2_ || file2_->atEnd())
        return;
    saveBackup();
    try {
        readStep();
        clearAndDraw();
        controls_.Label3 = std::to_string(model_.istep);
    } catch (const std::exception& e) {
        stepReadFailed(e);
    }
}

void Viewer::start()
{
    playback_.ianim = 1;
    logMessage(std::string(msg::DoingAnimation));
}

void Viewer::stop()
{
    playback_.ianim = 0;
    logMessage(std::string(msg::AnimationStopped));
}

void Viewer::reset()
{
    (void)rewind(); // a failed rewind logs its own message
}

void Viewer::speedChanged(int value)
{
    controls_.HScroll1Value = value;
    controls_.Timer1Interval = value;
}

void Viewer::nskipUp()
{
    playback_.raiseSkip();
    controls_.Label4 = std::to_string(playback_.nskip);
}

void Viewer::nskipDown()
{
    if (playback_.lowerSkip())
        controls_.Label4 = std::to_string(playback_.nskip);
}

void Viewer::tick()
{
    // A handler waiting in a dialog or prompt is still in progress; the tick
    // would run in the middle of it (the export's yields are not such a wait).
    if (modalDepth_ > 0)
        return;
    if (playback_.ianim == 0)
        return;
    if (!file2_) {
        playback_.ianim = 0;
        logMessage(std::string(msg::NoOutputOpen));
        return;
    }
    backUpForStride();
    try {
        const Advance advance = advanceStride(true);
        if (advance != Advance::Done)
            tellHeldMeasures();
        switch (advance) {
        case Advance::EndOfFile:
            playback_.ianim = 0;
            logMessage(std::string(msg::AnimationFinished));
            return;
        case Advance::Mismatch:
            return;
        case Advance::Done:
            break;
        }
        controls_.Label3 = std::to_string(model_.istep);
        startReadAhead(); // the next step is read while this one is drawn
        {
            const MeasuringWhileDrawing measuring{*this}; // and measured
            clearAndDraw();
        }
        tellHeldMeasures();
    } catch (const std::exception& e) {
        stepReadFailed(e);
    }
}

} // namespace granoscope
