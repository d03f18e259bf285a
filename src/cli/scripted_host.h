#pragma once
// The viewer's platform port for a run without a display: the file dialog and
// the prompts answer from queues, the log is kept (and optionally written out
// as it grows), the progress dialog becomes a line on a terminal.

#include "viewer/host.h"

#include <deque>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace granoscope {

class ScriptedHost : public Host {
  public:
    struct LoggedMessage {
        long long number;
        std::string text;
    };

    // The progress line appears only once a run has written this many frames.
    static constexpr long long ProgressAfterFrames = 5;

    // The next file dialog returns this path; with none queued it is cancelled.
    void queueFile(std::string path) { files_.push_back(std::move(path)); }
    // The answers the next prompts get, in order; after them every prompt is cancelled.
    void setAnswers(std::vector<std::string> answers);

    // Each message goes to `log` as "[n]text" on its own line as it is logged.
    void setLogStream(std::ostream* log) { log_ = log; }
    void setProgressStream(std::ostream* progress) { progress_ = progress; }

    std::optional<std::string> chooseOpenFile(const FileDialogRequest& request) override;
    std::string askText(const std::string& prompt) override;
    void beep() override { ++beeps_; }
    void processEvents() override {}

    void showProgress() override { progressShown_ = false; }
    void updateProgress(long long framesWritten, double shareRead) override;
    void closeProgress() override;

    PrintResult printImage(const QImage&) override { return PrintResult::NoPrinter; }
    void copyImage(const QImage&) override {}
    void exitProgram() override {}

    void messageLogged(long long number, const std::string& text) override;
    void runRestarted() override { statistics_.restart(); }
    void contactsRead(const StepStatistics& row, const ContactState&) override
    {
        statistics_.add(row);
    }

    const std::vector<LoggedMessage>& messages() const { return messages_; }
    int beeps() const { return beeps_; }
    const StatisticsSeries& statistics() const { return statistics_; }

  private:
    std::deque<std::string> files_;
    std::deque<std::string> answers_;
    std::vector<LoggedMessage> messages_;
    std::ostream* log_ = nullptr;
    std::ostream* progress_ = nullptr;
    bool progressShown_ = false;
    int beeps_ = 0;
    StatisticsSeries statistics_;
};

} // namespace granoscope
