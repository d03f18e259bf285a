// SPDX-License-Identifier: MIT
#pragma once
// One file written on a thread of its own while the caller goes on: the
// export loop hands over a frame and reads and draws the next step meanwhile.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace granoscope {

class BackgroundWriter {
  public:
    // A job writes one file and returns the reason it could not, or "" when it could.
    using Job = std::function<std::string()>;

    BackgroundWriter() = default;
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Starts `job` on the writer's thread (started on first use). The job
    // before it must have been waited for.
    void submit(Job job);
    // True from submit() until wait() has returned that job's outcome.
    bool busy() const { return busy_; }
    // Waits for the job in hand and returns its outcome; "" with no job in hand.
    [[nodiscard]] std::string wait();

  private:
    void run();

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    Job job_;             // guarded by mutex_: the job to run, empty once taken
    std::string outcome_; // guarded by mutex_
    bool done_ = false;   // guarded by mutex_: outcome_ belongs to the job in hand
    bool quit_ = false;   // guarded by mutex_
    bool busy_ = false;   // the caller's thread only
};

} // namespace granoscope
