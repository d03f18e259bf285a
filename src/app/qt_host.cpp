// SPDX-License-Identifier: MIT
#include "app/qt_host.h"

#include "app/main_window.h"
#include "app/progress_dialog.h"
#include "app/settings.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace granoscope {

namespace {

// Deleter of progress_. Deletion is put off to the event loop, so a handler of the dialog that is
// still on the stack can return into a live object.
void releaseDialog(ProgressDialog* dialog)
{
    // The dialog may be releasing itself from inside one of its own handlers.
    if (dialog)
        dialog->deleteLater();
}

} // namespace

// The unique_ptr starts empty but already carries releaseDialog, so each later reset() goes
// through deleteLater() and not through a plain delete.
QtHost::QtHost(MainWindow& window) : window_(window), progress_(nullptr, &releaseDialog)
{}

QtHost::~QtHost() = default;

QString QtHost::qtFilter(const std::string& filter, QString* selected, int filterIndex)
{
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        // "*.*" means every file, also those without a dot in their name.
        for (QString& p : patterns)
            if (p.trimmed() == "*.*")
                p = "*";
        entries << parts[i] + " (" + patterns.join(' ') + ")";
    }
    // filterIndex counts from 1. Outside the range of entries, selected is left as the caller
    // passed it.
    if (selected && filterIndex >= 1 && filterIndex <= entries.size())
        *selected = entries[filterIndex - 1];
    return entries.join(";;");
}

std::optional<std::string> QtHost::chooseOpenFile(const FileDialogRequest& request)
{
    // Queued answers are taken in the order they were queued, and are remembered just as a user's
    // choice is.
    if (!presetFiles_.empty()) {
        std::string path = std::move(presetFiles_.front());
        presetFiles_.pop_front();
        remember("open", path);
        return path;
    }
    QString selected;
    const QString filter = qtFilter(request.filter, &selected, request.filterIndex);
    const QString path = QFileDialog::getOpenFileName(
        &window_, "Open", startFolder("open", request.initialDir), filter, &selected,
        QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    if (path.isEmpty())
        return std::nullopt;
    remember("open", path.toStdString());
    return path.toStdString();
}

// The remembered folder wins only until remember() has marked the dialog as used, and only if it
// still exists as a folder. After that the caller's folder is taken, as it is when there are no
// settings.
QString QtHost::startFolder(const std::string& dialog, const std::string& given) const
{
    if (settings_ && !dialogsUsed_.count(dialog)) {
        const QString remembered = settings_->folder(QString::fromStdString(dialog));
        if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
            return remembered;
    }
    return QString::fromStdString(given);
}

// Marks the dialog as used even without settings, since startFolder() relies on that mark. What is
// stored is the folder that holds the chosen file: "/data/run/a.dat" is kept as "/data/run".
void QtHost::remember(const std::string& dialog, const std::string& chosen)
{
    dialogsUsed_.insert(dialog);
    if (settings_)
        settings_->setFolder(QString::fromStdString(dialog),
                             QFileInfo(QString::fromStdString(chosen)).absolutePath());
}

// Hands over the oldest queued export and removes it, so each preset answers one dialog. An empty
// result tells the caller that nothing was queued.
std::optional<Viewer::FrameExport> QtHost::takePresetExport()
{
    if (presetExports_.empty())
        return std::nullopt;
    Viewer::FrameExport e = std::move(presetExports_.front());
    presetExports_.pop_front();
    return e;
}

bool QtHost::confirmOverwrite(const QString& question)
{
    // Counted before the preset is looked at, so overwriteQuestions() includes the questions
    // answered from the queue.
    ++overwriteQuestions_;
    if (!presetOverwrites_.empty()) {
        const bool yes = presetOverwrites_.front();
        presetOverwrites_.pop_front();
        return yes;
    }
    // No is the default button, so pressing Enter without reading does not overwrite files.
    return QMessageBox::question(&window_, "Export frames", question,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

QStringList QtHost::chooseImportFiles(const QString& startDir, const QString& filters,
                                      QString* selected)
{
    // Worked out before the queue is looked at, so lastImportStart() tells the folder for a preset
    // answer too. It must also come before remember(), which changes what startFolder() returns.
    const QString start = startFolder("import", startDir.toStdString());
    lastImportStart_ = start.toStdString();
    QStringList files;
    if (!presetImports_.empty()) {
        // A queued empty list stands for a cancelled dialog: files stays empty and nothing is
        // remembered. With a preset, selected is not written.
        for (const std::string& f : presetImports_.front())
            files << QString::fromStdString(f);
        presetImports_.pop_front();
    } else {
        files = QFileDialog::getOpenFileNames(
            &window_, "Import run: the particle file and, optionally, the contact file", start,
            filters, selected, QFileDialog::DontUseNativeDialog);
    }
    // The folder is taken from the first file alone.
    if (!files.isEmpty())
        remember("import", files.front().toStdString());
    return files;
}

std::optional<std::string> QtHost::chooseSaveFile(const FileDialogRequest& request)
{
    // The null pointer asks for the plain dialog without a line scale row; a queued line scale
    // then stays in its queue for the next picture.
    return runSaveDialog(request, nullptr);
}

// A missing path means the dialog was cancelled. A path with an empty lineScale is a valid answer:
// the picture's own scale applies.
std::optional<Host::PictureFile> QtHost::choosePictureFile(const FileDialogRequest& request)
{
    std::optional<double> lineScale;
    std::optional<std::string> path = runSaveDialog(request, &lineScale);
    if (!path)
        return std::nullopt;
    return PictureFile{std::move(*path), lineScale};
}

// Shared by both save requests. lineScale is null for a plain save; otherwise it receives the
// scale chosen, and it must come in empty because it is not written on each path out of here.
std::optional<std::string> QtHost::runSaveDialog(const FileDialogRequest& request,
                                                 std::optional<double>* lineScale)
{
    if (!presetSaveFiles_.empty()) {
        std::string path = std::move(presetSaveFiles_.front());
        presetSaveFiles_.pop_front();
        // A scale is taken from the queue only together with a picture's path, so the two queues
        // have to be filled in matching order.
        if (lineScale && !presetLineScales_.empty()) {
            *lineScale = presetLineScales_.front();
            presetLineScales_.pop_front();
        }
        return path;
    }
    QString selected;
    const QString filter = qtFilter(request.filter, &selected, request.filterIndex);
    QFileDialog dialog(&window_,
                       QString::fromStdString(request.title.empty() ? "Save" : request.title),
                       startFolder("save", request.initialDir), filter);
    dialog.setObjectName("saveDialog");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    // A name typed without an extension takes the chosen filter's first one.
    const auto suffixOf = [](const QString& entry) {
        // In "PNG images (*.png)" the star is at 12 and the closing bracket at 17, so three
        // characters from 14 are taken: "png". An entry such as "All (*)" has no "*." and gives an
        // empty suffix, which leaves a typed name as it is.
        const qsizetype star = entry.indexOf("*.");
        if (star < 0)
            return QString();
        const qsizetype end = entry.indexOf(QRegularExpression("[ )]"), star);
        return entry.mid(star + 2, end < 0 ? -1 : end - star - 2);
    };
    // Keeps the suffix in step when the user picks another file type while the dialog is open.
    QObject::connect(
        &dialog, &QFileDialog::filterSelected, &dialog,
        [&dialog, suffixOf](const QString& entry) { dialog.setDefaultSuffix(suffixOf(entry)); });
    if (!selected.isEmpty())
        dialog.selectNameFilter(selected);
    // The connection above serves later choices; the filter the dialog opens with needs its suffix
    // set here, after it has been selected.
    dialog.setDefaultSuffix(suffixOf(dialog.selectedNameFilter()));
    // A picture's line scale, in a row of the dialog's own below its file type.
    QDoubleSpinBox* scale = nullptr;
    // Qt's own dialog is laid out as a grid, which is why the native one is switched off above.
    // Should the cast fail, scale stays null, the row is left out and *lineScale is not touched.
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (lineScale && grid) {
        scale = new QDoubleSpinBox(&dialog);
        scale->setObjectName("saveLineScale");
        scale->setRange(0, Viewer::MaxLineScale);
        scale->setDecimals(2);
        scale->setSingleStep(0.25);
        // Qt shows this text in place of the number when the box is at its minimum, so 0 reads as
        // the automatic scale.
        scale->setSpecialValueText("size / 533");
        scale->setValue(lastLineScale_.value_or(0));
        auto* label = new QLabel("Line scale:", &dialog);
        label->setBuddy(scale);
        // Read once before anything is added: the first addWidget() raises rowCount(), and the box
        // would land one row below its label.
        const int row = grid->rowCount();
        grid->addWidget(label, row, 0);
        grid->addWidget(scale, row, 1);
    }
    // A cancelled dialog returns before lastLineScale_ is written, so a scale tried and then given
    // up is not offered next time.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    if (scale) {
        // 0 becomes an empty value, the picture's own scale; 1.25 is passed on as 1.25. The result
        // is also what the next picture dialog starts with.
        lastLineScale_ = scale->value() > 0 ? std::optional<double>(scale->value()) : std::nullopt;
        *lineScale = lastLineScale_;
    }
    remember("save", dialog.selectedFiles().front().toStdString());
    return dialog.selectedFiles().front().toStdString();
}

std::string QtHost::askText(const std::string& prompt)
{
    return askTextFilled(prompt, {});
}

// A queued text is returned as it is, without regard to the prompt or the initial text. Cancelling
// gives an empty string, which callers cannot tell from an empty text that was accepted.
std::string QtHost::askTextFilled(const std::string& prompt, const std::string& initial)
{
    if (!presetTexts_.empty()) {
        std::string text = std::move(presetTexts_.front());
        presetTexts_.pop_front();
        return text;
    }
    bool ok = false;
    const QString text =
        QInputDialog::getText(&window_, "Granoscope", QString::fromStdString(prompt),
                              QLineEdit::Normal, QString::fromStdString(initial), &ok);
    return ok ? text.toStdString() : std::string();
}

void QtHost::beep()
{
    QApplication::beep();
}

// Brings the window up to date with the viewer before events are handled, so that handlers meet
// current widgets. Handlers may call back into this method, hence a depth counter and not a flag;
// endProcess() reads it to learn whether a caller is waiting further up the stack.
void QtHost::processEvents()
{
    window_.updateFromViewer();
    ++yieldDepth_;
    QCoreApplication::processEvents();
    --yieldDepth_;
}

void QtHost::showProgress()
{
    // The dialog has no parent and belongs to progress_. An earlier dialog still held is released
    // by this reset.
    progress_.reset(new ProgressDialog);
    // The window is the connection's context, so the handler is dropped when either the dialog or
    // the window goes.
    QObject::connect(progress_.get(), &ProgressDialog::unloaded, &window_,
                     [this] { window_.viewer().progressUnloaded(); });
    progress_->show();
    progress_->activateWindow();
}

void QtHost::updateProgress(long long framesWritten, double shareRead)
{
    if (progress_)
        progress_->setProgress(framesWritten, shareRead);
}

void QtHost::closeProgress()
{
    if (!progress_)
        return;
    // A dialog the user closed has already said so; the export's end closes the other.
    if (progress_->isVisible())
        progress_->close();
    // The pointer is null from here on, although the dialog itself lives until the event loop
    // deletes it. endProcess() therefore takes the progress as over at once.
    progress_.reset();
}

PrintResult QtHost::printImage(const QImage& image)
{
    return window_.printPicture(image);
}

void QtHost::copyImage(const QImage& image)
{
    window_.copyPicture(image);
}

// A handler set with setExitHandler() replaces endProcess() altogether. The call can return, both
// from a handler and after an ordinary quit.
void QtHost::exitProgram()
{
    if (exitHandler_)
        exitHandler_();
    else
        endProcess();
}

void QtHost::endProcess()
{
    // Outside a yield and without a progress dialog, quit() is enough: it only asks the event loop
    // to end, and control returns to the caller first.
    if (yieldDepth_ == 0 && !progress_) {
        QCoreApplication::quit();
        return;
    }
    // Inside the export's yield the export would go on writing frames after a
    // quit, so the process ends here and now.
    std::cout.flush();
    std::cerr.flush();
    // _Exit() runs no destructors or exit handlers and need not flush open streams, so buffered
    // output has to be written out beforehand.
    std::fflush(nullptr);
    std::_Exit(0);
}

void QtHost::controlsChanged()
{
    window_.updateFromViewer();
}

void QtHost::failed(const Failure& failure)
{
    // The window's message stays as it is; a terminal it was started from
    // learns which file and why.
    std::cerr << "granoscope: " << failure.file << ": " << failure.reason << '\n';
    // A user who started the window from the desktop sees no terminal: the
    // window shows the reason too.
    window_.showFailure(failure);
}

} // namespace granoscope

namespace granoscope {

// This and the methods after it pass the viewer's reading events straight on to the window; the
// host keeps no statistics of its own.
void QtHost::runRestarted()
{
    window_.statisticsRestarted();
}

void QtHost::jumped()
{
    window_.statisticsJumped();
}

void QtHost::contactsRead(const StepStatistics& row, const ContactState& contacts)
{
    window_.statisticsRead(row, contacts);
}

// The answer is asked of the window anew on each call and is not cached here, so it follows the
// window's current state.
bool QtHost::wantsMeasures() const
{
    return window_.measuresWanted();
}

void QtHost::measuresRead(std::int32_t istep, const StepMeasures& measures)
{
    window_.measuresRead(istep, measures);
}

} // namespace granoscope
