// SPDX-License-Identifier: MIT
// The pictures and movies a user saves from the window: "Save picture as..."
// (after the File menu's divider), "Save movie..." (after the Animation
// menu's); and the force key that pictures may carry (after the View menu's).

#include "export/movie_writer.h"
#include "export/picture_writer.h"
#include "viewer/picture_taking.h"
#include "model/number_text.h"
#include "viewer/messages.h"
#include "viewer/viewer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

namespace granoscope {

namespace {

// A picture size as typed: a whole number in range, blanks around it allowed.
std::optional<int> parsePictureSize(const std::string& answer)
{
    const auto first = answer.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::nullopt;
    const auto last = answer.find_last_not_of(" \t");
    int size = 0;
    const char* end = answer.data() + last + 1;
    const auto [stop, error] = std::from_chars(answer.data() + first, end, size);
    if (error != std::errc() || stop != end || size < MinPictureSize || size > MaxPictureSize)
        return std::nullopt;
    return size;
}

} // namespace

FileDialogRequest Viewer::saveRequest(std::string_view title, std::string_view filter) const
{
    FileDialogRequest request;
    request.filter = std::string(filter);
    request.filterIndex = 1;
    request.initialDir = workDir_;
    request.title = std::string(title);
    return request;
}

std::optional<std::string> Viewer::chooseSaveFile(std::string_view title, std::string_view filter)
{
    const ModalScope modal(modalDepth_);
    return host_.chooseSaveFile(saveRequest(title, filter));
}

void Viewer::savePicture()
{
    // The window offers the item once a picture is drawn; a script may call it earlier.
    if (drawCount_ == 0)
        return;
    std::optional<Host::PictureFile> chosen;
    {
        const ModalScope modal(modalDepth_);
        chosen = host_.choosePictureFile(saveRequest(msg::SavePictureTitle, msg::PictureFilter));
    }
    if (!chosen)
        return;
    const std::string& path = chosen->path;
    const auto refuse = [&](const std::string& reason) {
        logMessage(msg::pictureNotWritten(path, reason));
        host_.failed({Failure::Kind::Write, path, reason});
        host_.beep();
    };
    const std::optional<PictureFormat> format = pictureFormatForPath(path);
    if (!format) {
        refuse(std::string(msg::UnknownPictureType));
        return;
    }

    // Asked until the answer is a size or the prompt is cancelled; a wrong
    // answer is said in the log and offered again for correction.
    std::optional<int> size;
    std::string answer = std::to_string(PictureSize);
    while (!size) {
        answer = ask(msg::pictureSizePrompt(MinPictureSize, MaxPictureSize), answer);
        if (answer.empty())
            return;
        size = parsePictureSize(answer);
        if (!size)
            logMessage(msg::pictureSizeRefused(answer, MinPictureSize, MaxPictureSize));
    }

    // At the window's size a bitmap is the window's picture, pixel for pixel;
    // at any other size it is a figure, drawn with smooth edges.
    const bool antialias = *size != PictureSize;
    // The dialog's line scale for this picture only; without one, the one set (if any) stands.
    const std::optional<double> kept = lineScale_;
    if (chosen->lineScale)
        lineScale_ = chosen->lineScale;
    const std::string error = granoscope::writePicture(*this, path, *format, *size, antialias);
    lineScale_ = kept;
    if (!error.empty()) {
        refuse(error);
        return;
    }
    logMessage(msg::pictureWritten(path, *size));
}

void Viewer::saveMovie()
{
    // The window offers the item only with a run open; a script may call it earlier.
    if (outputFileName_.empty())
        return;
    const std::optional<std::string> chosen = chooseSaveFile(msg::SaveMovieTitle, msg::MovieFilter);
    if (!chosen)
        return;
    const std::string& path = *chosen;

    // The encoder starts before the run is touched: a movie that cannot be
    // made leaves the run at the step shown.
    MovieWriter movie;
    const QImage shown = pictureImage();
    if (const std::string error = movie.open(path, shown.width(), shown.height(), MovieFps);
        !error.empty()) {
        logMessage(msg::movieNotStarted(path, error));
        host_.failed({Failure::Kind::Write, path, error});
        host_.beep();
        return;
    }
    if (!rewind())
        return; // the movie is abandoned with its writer

    // The frames of the bitmap series, by the same loop, go to the movie.
    FrameSink files =
        std::exchange(movieSink_, [&movie](const QImage& frame) { return movie.addFrame(frame); });
    std::string filesName = std::exchange(movieName_, path);
    exportLoop(1000, std::nullopt);
    movieSink_ = std::move(files);
    movieName_ = std::move(filesName);

    // A frame the encoder refused was reported by the loop, and the movie
    // removed; a cancel or a reading error keeps the frames written so far.
    if (!movie.isOpen())
        return;
    if (movie.framesAdded() == 0) {
        movie.abandon();
        logMessage(std::string(msg::MovieHasNoFrame));
        return;
    }
    const long long frames = movie.framesAdded();
    if (const std::string error = movie.finish(); !error.empty()) {
        logMessage(msg::movieNotWritten(path, error));
        host_.failed({Failure::Kind::Write, path, error});
        host_.beep();
        return;
    }
    logMessage(msg::movieWritten(path, frames));
}

namespace {

// A force as the key writes it: four significant digits.
std::string keyForce(double f)
{
    return generalNumber(f, 4, ExponentLetter::Lower);
}

} // namespace

void Viewer::toggleForceKey()
{
    setForceKey(!forceKey_);
}

void Viewer::setForceKey(bool on)
{
    forceKey_ = on;
    controls_.mForceKey = on;
    if (drawCount_ > 0)
        clearAndDraw();
}

std::vector<ForceKeyLine> Viewer::forceKeyLines() const
{
    std::vector<ForceKeyLine> lines;
    if (file2_ && !inputShown_)
        lines.push_back({msg::keyStep(model_.istep), std::nullopt});
    if (controls_.contactOption != 2)
        return lines;
    const std::vector<ForceKeyEntry> entries = forceKeyEntries(contacts_);
    if (entries.empty())
        return lines;
    lines.push_back({std::string(msg::KeyHeading), std::nullopt});
    for (const ForceKeyEntry& e : entries) {
        const std::string force = keyForce(e.force);
        switch (e.kind) {
        case ForceKeyEntry::Kind::AtLeast:
            lines.push_back({msg::keyAtLeast(force), e.style});
            break;
        case ForceKeyEntry::Kind::Above:
            lines.push_back({msg::keyAbove(force), e.style});
            break;
        case ForceKeyEntry::Kind::AtMost:
            lines.push_back({msg::keyAtMost(force), e.style});
            break;
        }
    }
    if (forceChains_)
        if (const StepMeasures* m = currentMeasures()) {
            lines.push_back({msg::keyChains(m->chains), std::nullopt});
            const MeasureParameters p = measureParameters();
            lines.push_back({msg::keyChainParameters(shortNumber(p.ks), shortNumber(p.alpha), p.m),
                             std::nullopt});
        }
    // The colours of the force's sign, once they tell it (step 1's mean known).
    if (contacts_.avfn0 != 0) {
        const ForceLineStyle compressive =
            forceLineStyle(2 * std::abs(contacts_.avfn0), 0, std::abs(contacts_.avfn0), 1.0f);
        const ForceLineStyle tensile =
            forceLineStyle(-2 * std::abs(contacts_.avfn0), 0, std::abs(contacts_.avfn0), 1.0f);
        lines.push_back({std::string(msg::KeyCompressive), compressive});
        lines.push_back({std::string(msg::KeyTensile), tensile});
    }
    return lines;
}

} // namespace granoscope
