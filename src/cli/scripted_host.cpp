// SPDX-License-Identifier: MIT
#include "cli/scripted_host.h"

#include <algorithm>
#include <cmath>
#include <ostream>

namespace granoscope {

// Plays the user and the window for a scripted run. Callers queue file paths and answers before
// they trigger a viewer command; chooseOpenFile and askText then take them from the front, and an
// empty queue acts as a cancel. setAnswers replaces what is queued instead of adding to it.
// Progress and log text go to a stream and a writer that the host does not own.
void ScriptedHost::setAnswers(std::vector<std::string> answers)
{
    answers_.assign(std::make_move_iterator(answers.begin()),
                    std::make_move_iterator(answers.end()));
}

std::optional<std::string> ScriptedHost::chooseOpenFile(const FileDialogRequest&)
{
    if (files_.empty())
        return std::nullopt;
    std::string path = std::move(files_.front());
    files_.pop_front();
    return path;
}

std::string ScriptedHost::askText(const std::string&)
{
    if (answers_.empty())
        return {};
    std::string answer = std::move(answers_.front());
    answers_.pop_front();
    return answer;
}

void ScriptedHost::updateProgress(long long framesWritten, double shareRead)
{
    if (othersFrames_) {
        // Adds the other jobs' frames to this one's: 10 here and 30 elsewhere, out of 80 expected,
        // show as 40 frames and 50%.
        framesWritten += othersFrames_->load();
        shareRead = expectedFrames_ > 0
                        ? static_cast<double>(framesWritten) / static_cast<double>(expectedFrames_)
                        : 0.0;
    }
    if (!progress_ || framesWritten < ProgressAfterFrames)
        return;
    const long long percent = std::lround(std::clamp(shareRead, 0.0, 1.0) * 100.0);
    // A carriage return keeps it one line that counts up in place.
    *progress_ << "\rgranoscope-render: " << framesWritten << " frames written, " << percent
               << "% of the output file read" << std::flush;
    progressShown_ = true;
}

void ScriptedHost::closeProgress()
{
    // With --jobs the line stays open until every job has ended.
    if (othersFrames_)
        return;
    // Only a line that was drawn gets its newline, so a run below ProgressAfterFrames prints
    // nothing.
    if (progress_ && progressShown_)
        *progress_ << '\n' << std::flush;
    progressShown_ = false;
}

void ScriptedHost::messageLogged(long long number, const std::string& text)
{
    if (log_)
        // A failure stays in the writer (failed()), reported when the run ends.
        (void)log_->writeLine("[" + std::to_string(number) + "]" + text);
}

void ScriptedHost::failed(const Failure& failure)
{
    if (!failure_)
        failure_ = failure;
}

void ScriptedHost::endProgressTotal(long long allFrames)
{
    if (!othersFrames_)
        return;
    // Cleared before the calls below: otherwise updateProgress would add the other jobs' frames to
    // a total that already has them, and closeProgress would return with the line still open.
    othersFrames_ = nullptr;
    if (progressShown_)
        updateProgress(allFrames, expectedFrames_ > 0 ? static_cast<double>(allFrames) /
                                                            static_cast<double>(expectedFrames_)
                                                      : 0.0);
    closeProgress();
}

} // namespace granoscope
