// SPDX-License-Identifier: MIT
// The Viewer's output: pictures, the frame export loop, printing, the clipboard.
#include "viewer/viewer.h"

#include "viewer/read_ahead.h"
#include "viewer/viewer_text.h"

#include "contacts/contact_reader.h"
#include "contacts/contact_statistics.h"
#include "contacts/force_lines.h"
#include "export/background_writer.h"
#include "export/leftover_parts.h"
#include "export/picture_writer.h"
#include "viewer/picture_taking.h"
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

// ---- output ----------------------------------------------------------------------------

std::string Viewer::writePicture(const std::string& path) const
{
    return granoscope::writePicture(*this, path, frameFormat_,
                                    frameSize_ ? frameSize_ : pictureSize(), frameAntialias_);
}

void Viewer::successiveBmps()
{
    if (!rewind())
        return;
    exportLoop(1000, std::nullopt);
}

// The export as a pipeline: while a frame file is written on the writer's
// thread, the read-ahead reads the next step; the loop waits for the file's
// outcome before it takes that step, so a file that cannot be written stops
// the export with the step of that frame on screen, the log and the files as
// if each frame had been written before the next step was read.
void Viewer::exportLoop(std::int64_t counter, std::optional<std::int64_t> lastCounter,
                        bool writeFirst)
{
    const BackupScope backup{*this};
    controls_.Form1Enabled = false;
    gblnCancelFlag_ = false;
    controls_.Form2Shown = true;
    host_.showProgress();
    host_.controlsChanged();
    framesWritten_ = 0;
    dropReadAhead();
    exporting_ = true; // ticks in the export's yields read no step ahead
    if (!frameWriter_)
        frameWriter_ = std::make_unique<BackgroundWriter>();
    // A read-ahead is started only with more of the output file to read, so
    // one in hand means the file has not ended.
    const auto readNextAhead = [this] {
        if (file2_ && !readAheadPending() && !file2_->atEnd())
            beginReadAhead();
    };
    const std::string folder = frameDir_ ? *frameDir_ : workDir_;
    if (!movieSink_)
        removeLeftoverFrameParts(folder); // of an export killed outright
    try {
        while (file2_ && !gblnCancelFlag_ && (readAheadPending() || !file2_->atEnd())) {
            ++counter;
            controls_.Text1 = std::string(msg::ExportWaiting);
            if (rangeEnd_) {
                const std::optional<std::int64_t> last = rangeEnd_();
                lastCounter = last ? std::optional(1000 + *last) : std::nullopt;
            }
            const bool lastFrame = lastCounter && counter >= *lastCounter;
            if (!lastFrame)
                readNextAhead();
            std::string error, path;
            if (!std::exchange(writeFirst, true)) {
                // Written by another job: only the steps after it are this export's.
            } else if (movieSink_) {
                path = movieName_;
                error = movieSink_(picture_->snapshot());
            } else {
                path = (std::filesystem::path(folder) /
                        frameFileName(counter, frameFormat_, framePrefix_))
                           .string();
                TakenPicture taken =
                    takePicture(*this, path, frameFormat_, frameSize_ ? frameSize_ : pictureSize(),
                                frameAntialias_);
                frameWriter_->submit([taken = std::move(taken)] { return storePicture(taken); });
            }
            if (frameWriter_->busy())
                error = frameWriter_->wait();
            if (!error.empty()) {
                dropReadAhead();
                logMessage(movieSink_ ? msg::movieNotWritten(path, error)
                                      : msg::bitmapNotWritten(path, error));
                host_.failed({Failure::Kind::Write, path, error});
                host_.beep();
                break;
            }
            if (!path.empty())
                ++framesWritten_;
            if (lastFrame)
                break;
            backUpForStride();
            const Advance a = advanceStride(true);
            if (a != Advance::Done)
                tellHeldMeasures();
            if (a == Advance::EndOfFile) {
                playback_.ianim = 0;
                logMessage(std::string(msg::AnimationFinished));
                break;
            }
            if (a == Advance::Mismatch)
                break;
            controls_.Label3 = std::to_string(model_.istep);
            // Taken before the read-ahead moves the stream on.
            const double read = static_cast<double>(file2_->bytesConsumed());
            readNextAhead(); // the step after is read while this one is drawn and written
            {
                const MeasuringWhileDrawing measuring{*this}; // and measured
                clearAndDraw();
            }
            tellHeldMeasures();
            const double total = static_cast<double>(file2_->totalBytes());
            host_.updateProgress(framesWritten_, total > 0 ? read / total : 0.0);
            host_.controlsChanged();
            host_.processEvents();
        }
    } catch (const std::exception& e) {
        // The reading error is the cause reported; a frame that failed to be
        // written after it adds nothing.
        (void)frameWriter_->wait();
        stepReadFailed(e);
    }
    // Cancelled or ended with the next step read ahead: the files go back to
    // the step on screen.
    dropReadAhead();
    exporting_ = false;
    controls_.Form2Shown = false;
    host_.closeProgress();
    gblnCancelFlag_ = true;
    controls_.Form1Enabled = true;
    host_.controlsChanged();
}

void Viewer::print()
{
    switch (host_.printImage(picture_->snapshot())) {
    case PrintResult::Printed:
        break;
    case PrintResult::NoPrinter:
        logMessage(std::string(msg::NoPrinter));
        break;
    case PrintResult::Failed:
        logMessage(std::string(msg::PrintFailed));
        break;
    }
}

void Viewer::copyImage()
{
    host_.copyImage(picture_->snapshot());
    logMessage(std::string(msg::Copied));
}

void Viewer::exitProgram()
{
    host_.exitProgram();
}

} // namespace granoscope
