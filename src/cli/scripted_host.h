// SPDX-License-Identifier: MIT
#pragma once
// The viewer's platform port for a run without a display: the file dialog and
// the prompts answer from queues, the log is written out as it grows (nothing
// of it is kept), the progress dialog becomes a line on a terminal, and the
// first failure the viewer reports is kept for the exit status.

#include "analysis/measure_csv.h"
#include "cli/log_writer.h"
#include "cli/row_spill.h"
#include "viewer/host.h"

#include <atomic>
#include <deque>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace granoscope {

class ScriptedHost : public Host {
  public:
    // The progress line appears only once a run has written this many frames.
    static constexpr long long ProgressAfterFrames = 5;

    // The next file dialog returns this path; with none queued it is cancelled.
    void queueFile(std::string path) { files_.push_back(std::move(path)); }
    // The answers the next prompts get, in order; after them every prompt is cancelled.
    void setAnswers(std::vector<std::string> answers);

    // Each message goes to `log` as "[n]text" on its own line as it is logged.
    void setLog(LogWriter* log) { log_ = log; }
    // Runs at every yield of a long command (the export's frames).
    void setOnProcessEvents(std::function<void()> f) { onProcessEvents_ = std::move(f); }
    void setProgressStream(std::ostream* progress) { progress_ = progress; }
    // With --jobs: the progress line counts the frames the other jobs wrote
    // too (they add them to `others`), out of `expected` frames in all.
    // The line then stays open until endProgressTotal, which shows the
    // frames of all jobs once every job has ended and closes it.
    void setProgressTotal(const std::atomic<long long>* others, long long expected)
    {
        othersFrames_ = others;
        expectedFrames_ = expected;
    }
    void endProgressTotal(long long allFrames);

    std::optional<std::string> chooseOpenFile(const FileDialogRequest& request) override;
    std::string askText(const std::string& prompt) override;
    void beep() override { ++beeps_; }
    void processEvents() override
    {
        if (onProcessEvents_)
            onProcessEvents_();
    }

    void showProgress() override { progressShown_ = false; }
    void updateProgress(long long framesWritten, double shareRead) override;
    void closeProgress() override;

    PrintResult printImage(const QImage&) override { return PrintResult::NoPrinter; }
    void copyImage(const QImage&) override {}
    void exitProgram() override {}

    void messageLogged(long long number, const std::string& text) override;
    void failed(const Failure& failure) override;
    // The statistics rows are kept only when asked for (--stats): they grow with the run.
    void keepStatistics(bool keep) { keepStatistics_ = keep; }
    void runRestarted() override
    {
        statistics_.restart();
        measures_.restart();
        grainRows_.restart();
    }
    void contactsRead(const StepStatistics& row, const ContactState&) override
    {
        if (keepStatistics_)
            statistics_.add(row);
    }

    // The first failure the viewer reported, if any.
    const std::optional<Failure>& firstFailure() const { return failure_; }
    int beeps() const { return beeps_; }
    const StatisticsSeries& statistics() const { return statistics_; }

    // The measures rows are kept only for the files asked for (--measures,
    // --chains, --grains), as the statistics rows are. The grains rows (one
    // per particle and step) go into a temporary file as they come, step by
    // step beside the series' steps, whose grains rows stay empty.
    void keepMeasures(const MeasureRowKinds& kinds) { keepMeasures_ = kinds; }
    bool wantsMeasures() const override { return keepMeasures_.any(); }
    void measuresRead(std::int32_t istep, const StepMeasures& s) override
    {
        measures_.add(istep, s, {keepMeasures_.measures, keepMeasures_.chains, false});
        if (keepMeasures_.grains)
            grainRows_.add(grainsCsvRows(istep, s));
    }
    const MeasuresSeries& measures() const { return measures_; }
    const cli::RowSpill& grainRows() const { return grainRows_; }
    cli::RowSpill takeGrainRows() { return std::move(grainRows_); }

  private:
    std::deque<std::string> files_;
    std::deque<std::string> answers_;
    std::optional<Failure> failure_;
    LogWriter* log_ = nullptr;
    std::function<void()> onProcessEvents_;
    std::ostream* progress_ = nullptr;
    const std::atomic<long long>* othersFrames_ = nullptr;
    long long expectedFrames_ = 0;
    bool progressShown_ = false;
    int beeps_ = 0;
    StatisticsSeries statistics_;
    bool keepStatistics_ = false;
    MeasuresSeries measures_;
    MeasureRowKinds keepMeasures_;
    cli::RowSpill grainRows_;
};

} // namespace granoscope
