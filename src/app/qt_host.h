// SPDX-License-Identifier: MIT
#pragma once
// The viewer's port to Qt Widgets: the file dialog, the text prompt, the beep,
// the event loop, the progress dialog, the printer and the clipboard.
// Answers can be queued ahead of the dialogs, so that the command line and the
// widget tests drive the very menus that a user would.

#include "viewer/host.h"
#include "viewer/viewer.h"

#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QString;

namespace granoscope {

class MainWindow;
class Settings;
class ProgressDialog;

class QtHost : public Host {
  public:
    explicit QtHost(MainWindow& window);
    ~QtHost() override;

    // The next open dialog returns this path instead of asking the user.
    void presetOpenFile(std::string path) { presetFiles_.push_back(std::move(path)); }
    // The next save dialog returns this path instead of asking the user.
    void presetSaveFile(std::string path) { presetSaveFiles_.push_back(std::move(path)); }
    // The next picture's save dialog, answered by presetSaveFile, takes this
    // line scale (none: the picture's own).
    void presetLineScale(std::optional<double> s) { presetLineScales_.push_back(s); }
    // The next text prompt returns this text instead of asking the user.
    void presetText(std::string text) { presetTexts_.push_back(std::move(text)); }
    // The next import dialog returns these files (none: cancelled) instead of asking.
    void presetImportFiles(std::vector<std::string> files)
    {
        presetImports_.push_back(std::move(files));
    }
    // The import dialog: the chosen files (empty when cancelled); `selected`
    // is the filter chosen. `lastImportStart` is the folder it started in.
    QStringList chooseImportFiles(const QString& startDir, const QString& filters,
                                  QString* selected);
    const std::string& lastImportStart() const { return lastImportStart_; }
    // The next "Export frames..." dialog answers this instead of asking.
    void presetExport(Viewer::FrameExport e) { presetExports_.push_back(std::move(e)); }
    [[nodiscard]] std::optional<Viewer::FrameExport> takePresetExport();
    // Asks whether files may be overwritten; a preset answer is taken first.
    void presetOverwrite(bool yes) { presetOverwrites_.push_back(yes); }
    [[nodiscard]] bool confirmOverwrite(const QString& question);
    int overwriteQuestions() const { return overwriteQuestions_; }
    void rememberFolder(const std::string& dialog, const std::string& chosen)
    {
        remember(dialog, chosen);
    }
    // What ending the program does; by default it ends the process.
    void setExitHandler(std::function<void()> handler) { exitHandler_ = std::move(handler); }

    ProgressDialog* progressDialog() const { return progress_.get(); }
    // Where each dialog's folder is remembered between sessions (none: nowhere).
    void setSettings(Settings* settings) { settings_ = settings; }
    // The folder a dialog ("open", "save", "import", "export") starts in: until
    // it is used in a session, the one remembered; then the one `given`.
    QString startFolder(const std::string& dialog, const std::string& given) const;

    // "desc|pattern|desc|pattern" as the viewer gives it, in Qt's ";;" form.
    static QString qtFilter(const std::string& filter, QString* selected, int filterIndex);

    std::optional<std::string> chooseOpenFile(const FileDialogRequest& request) override;
    std::optional<std::string> chooseSaveFile(const FileDialogRequest& request) override;
    // The save dialog with a row for the line scale, which starts at the one chosen last.
    std::optional<PictureFile> choosePictureFile(const FileDialogRequest& request) override;
    std::string askText(const std::string& prompt) override;
    std::string askTextFilled(const std::string& prompt, const std::string& initial) override;
    void beep() override;
    void processEvents() override;
    void showProgress() override;
    void updateProgress(long long framesWritten, double shareRead) override;
    void closeProgress() override;
    PrintResult printImage(const QImage& image) override;
    void copyImage(const QImage& image) override;
    void exitProgram() override;
    void controlsChanged() override;
    void failed(const Failure& failure) override;
    void runRestarted() override;
    void jumped() override;
    void contactsRead(const StepStatistics& row, const ContactState& contacts) override;
    bool wantsMeasures() const override;
    void measuresRead(std::int32_t istep, const StepMeasures& measures) override;

  private:
    void endProcess();
    std::optional<std::string> runSaveDialog(const FileDialogRequest& request,
                                             std::optional<double>* lineScale);

    MainWindow& window_;
    std::deque<std::string> presetFiles_, presetSaveFiles_, presetTexts_;
    std::deque<std::vector<std::string>> presetImports_;
    std::string lastImportStart_;
    Settings* settings_ = nullptr;
    std::deque<Viewer::FrameExport> presetExports_;
    std::deque<bool> presetOverwrites_;
    std::deque<std::optional<double>> presetLineScales_;
    std::optional<double> lastLineScale_; // the picture save dialog's, in this session
    int overwriteQuestions_ = 0;
    std::set<std::string> dialogsUsed_; // dialogs chosen from in this session
    void remember(const std::string& dialog, const std::string& chosen);
    std::function<void()> exitHandler_;
    std::unique_ptr<ProgressDialog, void (*)(ProgressDialog*)> progress_;
    int yieldDepth_ = 0;
};

} // namespace granoscope
