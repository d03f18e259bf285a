// SPDX-License-Identifier: MIT
#pragma once
// A scripted Host for driving the headless viewer in tests: the answers of the
// file dialog and of the text prompts come from queues, and everything the
// viewer asks of the platform (beeps, yields, progress, printer, clipboard,
// messages) is recorded for the test to inspect.

#include "analysis/measure_csv.h"
#include "viewer/host.h"

#include <QImage>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace granoscope::testing {

class FakeHost : public Host {
  public:
    // ---- script ----------------------------------------------------------------------
    // Answers of the open dialog in order; nothing queued means "cancel".
    std::deque<std::optional<std::string>> fileAnswers;
    // Answers of the text prompt in order; nothing queued means "cancel" (empty text).
    std::deque<std::string> textAnswers;
    // What printImage reports; only a printed picture is recorded.
    PrintResult printResult = PrintResult::Printed;
    // Runs inside processEvents with the 1-based number of that yield, so a test
    // can press buttons (e.g. the progress dialog's cancel) while a long command runs.
    std::function<void(int)> onProcessEvents;
    // Runs while the open dialog or a text prompt is open, before it answers, as
    // the window's event loop would serve a timer tick then.
    std::function<void()> whileDialogOpen;

    // Answers of the save dialog in order; nothing queued means "cancel".
    std::deque<std::optional<std::string>> saveAnswers;

    void chooseFile(std::string path) { fileAnswers.emplace_back(std::move(path)); }
    void saveAs(std::string path) { saveAnswers.emplace_back(std::move(path)); }
    void cancelFileDialog() { fileAnswers.emplace_back(std::nullopt); }
    void answer(std::string text) { textAnswers.push_back(std::move(text)); }

    // ---- record ----------------------------------------------------------------------
    std::vector<FileDialogRequest> fileRequests;
    std::vector<FileDialogRequest> saveRequests;
    std::vector<std::string> prompts;
    std::vector<std::string> initialTexts; // of each prompt, in the same order
    int beeps = 0;
    int processEventsCalls = 0;
    int showProgressCalls = 0;
    int closeProgressCalls = 0;
    std::vector<std::pair<long long, double>> progress; // (frames written, share read)
    std::vector<QImage> printed;
    std::vector<QImage> copied;
    std::vector<std::pair<long long, std::string>> messages; // (number, text)
    int exitCalls = 0;
    int controlsChangedCalls = 0;
    std::vector<Failure> failures;
    // Every contactsRead row since the first one, and how many runRestarted calls came.
    std::vector<StepStatistics> statistics;
    int restarts = 0;
    // Whether the host takes the measures, and the step and CSV rows (the
    // step's row, its chains and its grains) of each measuresRead.
    bool takesMeasures = false;
    std::vector<std::pair<std::int32_t, std::string>> measureRows;

    std::optional<std::string> chooseOpenFile(const FileDialogRequest& request) override
    {
        fileRequests.push_back(request);
        if (whileDialogOpen)
            whileDialogOpen();
        if (fileAnswers.empty())
            return std::nullopt;
        auto a = std::move(fileAnswers.front());
        fileAnswers.pop_front();
        return a;
    }

    std::optional<std::string> chooseSaveFile(const FileDialogRequest& request) override
    {
        saveRequests.push_back(request);
        if (whileDialogOpen)
            whileDialogOpen();
        if (saveAnswers.empty())
            return std::nullopt;
        auto a = std::move(saveAnswers.front());
        saveAnswers.pop_front();
        return a;
    }

    std::string askText(const std::string& prompt) override { return askTextFilled(prompt, {}); }

    std::string askTextFilled(const std::string& prompt, const std::string& initial) override
    {
        initialTexts.push_back(initial);
        prompts.push_back(prompt);
        if (whileDialogOpen)
            whileDialogOpen();
        if (textAnswers.empty())
            return {};
        std::string a = std::move(textAnswers.front());
        textAnswers.pop_front();
        return a;
    }

    void beep() override { ++beeps; }

    void processEvents() override
    {
        ++processEventsCalls;
        if (onProcessEvents)
            onProcessEvents(processEventsCalls);
    }

    void showProgress() override { ++showProgressCalls; }
    void updateProgress(long long framesWritten, double shareRead) override
    {
        progress.emplace_back(framesWritten, shareRead);
    }
    void closeProgress() override { ++closeProgressCalls; }

    PrintResult printImage(const QImage& image) override
    {
        if (printResult == PrintResult::Printed)
            printed.push_back(image);
        return printResult;
    }
    void copyImage(const QImage& image) override { copied.push_back(image); }
    void exitProgram() override { ++exitCalls; }

    void messageLogged(long long number, const std::string& text) override
    {
        messages.emplace_back(number, text);
    }
    void controlsChanged() override { ++controlsChangedCalls; }
    void failed(const Failure& failure) override { failures.push_back(failure); }
    void runRestarted() override { ++restarts; }
    void contactsRead(const StepStatistics& row, const ContactState&) override
    {
        statistics.push_back(row);
    }
    bool wantsMeasures() const override { return takesMeasures; }
    void measuresRead(std::int32_t istep, const StepMeasures& m) override
    {
        measureRows.emplace_back(istep, measuresCsvRow(istep, m) + "\n" + chainsCsvRows(istep, m) +
                                            grainsCsvRows(istep, m));
    }

    // The texts of the messages logged so far, oldest first.
    std::vector<std::string> messageTexts() const
    {
        std::vector<std::string> t;
        t.reserve(messages.size());
        for (const auto& m : messages)
            t.push_back(m.second);
        return t;
    }
    // The text of the newest message; empty when none was logged.
    std::string lastMessage() const
    {
        return messages.empty() ? std::string() : messages.back().second;
    }
    // The texts logged since the first `from` messages.
    std::vector<std::string> messagesSince(std::size_t from) const
    {
        std::vector<std::string> t;
        for (std::size_t i = from; i < messages.size(); ++i)
            t.push_back(messages[i].second);
        return t;
    }
};

} // namespace granoscope::testing
