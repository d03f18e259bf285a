// SPDX-License-Identifier: MIT
#pragma once
// What every part of granoscope-render shares: its name in messages, paths
// as the file dialog hands them over, the texts of failures and signals, and
// the state that ends a run early.

#include "cli/log_writer.h"
#include "cli/scripted_host.h"
#include "viewer/viewer.h"

#include <atomic>
#include <csignal>
#include <string>
#include <string_view>

namespace granoscope::cli {

inline constexpr std::string_view ProgramName = "granoscope-render";

// The file dialog hands the viewer absolute paths; so does ours.
std::string absolutePath(const std::string& path);
std::string folderOf(const std::string& path);

// "cannot open FILE: reason", "cannot read ...", "cannot write ...".
std::string failureText(const Failure& f);

// The folder for temporary files: $TMPDIR when set, else /tmp.
std::string temporaryFolder();

// "SIGINT", "SIGTERM" or "signal N".
std::string signalName(int signal);

// What ended a run before its end: the first failure, a failed log write, or a signal.
class RunState {
  public:
    // `cut` (with --jobs): once it holds a job number below `job`, the frames
    // of this job are no longer wanted and it stops at its next frame.
    RunState(Viewer& viewer, ScriptedHost& host, LogWriter* log,
             const volatile std::sig_atomic_t* signal, const std::atomic<int>* cut = nullptr,
             int job = 1)
        : viewer_(viewer), host_(host), log_(log), signal_(signal), cut_(cut), job_(job)
    {
        // The window's way of ending an export early: its progress dialog unloaded.
        host_.setOnProcessEvents([this] {
            // After each frame the log is written out to its last line: a run
            // killed outright still leaves the log of every frame on disk, and
            // a log that cannot be written stops the run at once.
            if (log_)
                (void)log_->flush(); // a failure stays in failed(), read below
            if (stopped() || (cut_ && cut_->load() < job_))
                viewer_.progressUnloaded();
        });
    }

    // True once the run has to end early; the run then stops at its next step.
    bool stopped() const
    {
        const bool stop = host_.firstFailure() || (log_ && log_->failed()) || signalNumber() != 0;
        if (stop)
            stopSeen_ = true;
        return stop;
    }
    // The signal that cut the run short: none when it came after the last frame.
    int signalNumber() const { return signal_ ? static_cast<int>(*signal_) : 0; }
    int interruptingSignal() const { return stopSeen_ ? signalNumber() : 0; }

  private:
    Viewer& viewer_;
    ScriptedHost& host_;
    LogWriter* log_;
    const volatile std::sig_atomic_t* signal_;
    const std::atomic<int>* cut_;
    int job_;
    mutable bool stopSeen_ = false;
};

} // namespace granoscope::cli
