// SPDX-License-Identifier: MIT
#include "export/background_writer.h"

#include <exception>
#include <utility>

namespace granoscope {

// Runs one job at a time on a thread started at the first submit(), passing the job in and its
// outcome back under one mutex and one condition variable. Calls to submit() and wait() must
// alternate on one thread, because a second submit() could replace a job not yet taken and busy_
// has no lock. The destructor lets a job already handed over finish before it joins.
BackgroundWriter::~BackgroundWriter()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void BackgroundWriter::submit(Job job)
{
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    {
        std::lock_guard lock(mutex_);
        job_ = std::move(job);
        done_ = false;
    }
    busy_ = true;
    cv_.notify_all();
}

std::string BackgroundWriter::wait()
{
    if (!busy_)
        return {};
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return done_; });
    busy_ = false;
    return std::exchange(outcome_, {});
}

void BackgroundWriter::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return quit_ || job_; });
        if (!job_)
            return; // quit with nothing left to write
        Job job = std::exchange(job_, nullptr);
        // Unlocked while the job runs, so wait() can take the mutex and sleep.
        lock.unlock();
        std::string outcome;
        try {
            outcome = job();
        } catch (const std::exception& e) {
            outcome = e.what();
        } catch (...) {
            outcome = "the file could not be written";
        }
        lock.lock();
        outcome_ = std::move(outcome);
        done_ = true;
        cv_.notify_all();
    }
}

} // namespace granoscope
