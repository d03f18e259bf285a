// SPDX-License-Identifier: MIT
#pragma once
// The viewer's port to the platform: dialogs, prompts, the beep, the event
// loop, the progress dialog, the printer and the clipboard. The window
// implements it with Qt Widgets, the batch renderer and the tests with scripts.

#include "analysis/measures.h"
#include "contacts/contact_statistics.h"

#include <QImage>

#include <cstdint>
#include <optional>
#include <string>

namespace granoscope {

struct FileDialogRequest {
    // "all files (*.*)|*.*|in? files (in*.dat)|*in*.dat|...": description|pattern pairs.
    std::string filter;
    int filterIndex = 1; // 1-based entry preselected
    std::string initialDir;
    std::string title; // the dialog's caption; empty: the front end's own
};

// What became of a picture sent to the printer.
enum class PrintResult {
    Printed,
    NoPrinter, // there is no printer to print on
    Failed,    // a printer exists, but painting on it or ending the page failed
};

// A command stopped because of a file: the front end's exit status, beep or
// note comes from this, never from the wording of the logged message.
struct Failure {
    enum class Kind {
        Open,  // the file could not be opened for reading
        Read,  // its contents could not be used
        Write, // a picture could not be written
    };
    Kind kind;
    std::string file;
    std::string reason; // why, in a few words: "No such file or directory"
    // A reading error's place in the whole file (line 0: not known), for
    // front ends that hand it on (the Python module's ReadError).
    std::int64_t line = 0, column = 0, item = 0;
    std::string expected = {}, found = {};
};

class Host {
  public:
    virtual ~Host() = default;

    // The chosen path, or nothing when the dialog was cancelled.
    [[nodiscard]] virtual std::optional<std::string>
    chooseOpenFile(const FileDialogRequest& request) = 0;
    // The path to write to, or nothing when the dialog was cancelled. A name
    // typed without an extension gets the one of the chosen filter. A front
    // end that cannot ask cancels.
    [[nodiscard]] virtual std::optional<std::string>
    chooseSaveFile(const FileDialogRequest& /*request*/)
    {
        return std::nullopt;
    }
    // The save dialog of a picture: the path and, where the dialog has the
    // field, the line scale chosen (none: the picture's own, its size / 533).
    struct PictureFile {
        std::string path;
        std::optional<double> lineScale;
    };
    virtual std::optional<PictureFile> choosePictureFile(const FileDialogRequest& request)
    {
        std::optional<std::string> path = chooseSaveFile(request);
        if (!path)
            return std::nullopt;
        return PictureFile{std::move(*path), std::nullopt};
    }
    // The typed text; empty when cancelled.
    virtual std::string askText(const std::string& prompt) = 0;
    // As askText, with `initial` in the field to start with (a front end
    // without a field of its own asks as askText does).
    virtual std::string askTextFilled(const std::string& prompt, const std::string& initial)
    {
        (void)initial;
        return askText(prompt);
    }
    virtual void beep() = 0;
    // Lets pending events run once (the export's yield).
    virtual void processEvents() = 0;

    virtual void showProgress() = 0;
    virtual void updateProgress(long long framesWritten, double shareRead) = 0;
    virtual void closeProgress() = 0;

    virtual PrintResult printImage(const QImage& image) = 0;
    virtual void copyImage(const QImage& image) = 0;
    virtual void exitProgram() = 0;

    // Every numbered message, as LogMessage writes it.
    virtual void messageLogged(long long /*number*/, const std::string& /*text*/) {}
    // Every failure the viewer reports in its log, as it happens.
    virtual void failed(const Failure& /*failure*/) {}
    // The viewer's controls changed in the middle of a long handler.
    virtual void controlsChanged() {}

    // The run starts again from its first step: the output file was opened or rewound.
    virtual void runRestarted() {}
    // The run moves to another step without reading the steps in between.
    virtual void jumped() {}
    // A step's contacts were read and their averages logged, one call per such
    // log line. `contacts` holds them only until the next step is read.
    virtual void contactsRead(const StepStatistics& /*row*/, const ContactState& /*contacts*/) {}
    // Whether the front end takes the measures of the force network (off:
    // none are computed). Asked after every step read with contacts on.
    virtual bool wantsMeasures() const { return false; }
    // The measures of a step read with contacts on, also one without records.
    virtual void measuresRead(std::int32_t /*istep*/, const StepMeasures& /*measures*/) {}
};

} // namespace granoscope
