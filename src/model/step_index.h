// SPDX-License-Identifier: MIT
#pragma once
// Where each step record starts in a run's output file and in its two contact
// files, so that any step can be read without reading the ones before it.
// Built by a skip-parse (only the step numbers and element counts are
// converted) on a worker thread, extended while a file still grows.

#include "model/capacity.h"
#include "model/item_scanner.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace granoscope {

// One step: 32 bytes, so a run of a million steps costs 32 MB of index.
struct StepIndexEntry {
    std::int64_t output = -1;         // offset of the record's step number in the output file
    std::int64_t contactSteps = -1;   // offset of the step's line in the contact step file
    std::int64_t contactRecords = -1; // offset of the step's first record in the record file
    std::int32_t step = 0;            // the step number as written
    std::int32_t contactCount = 0;    // contacts of the step (records in the record file)
};
static_assert(sizeof(StepIndexEntry) <= 32);

struct StepIndexFiles {
    std::string output;
    std::string contactSteps;   // e.g. cn2-x.dat; empty when the run has none
    std::string contactRecords; // e.g. cnt-x.dat
};

// The index of an open run. Its worker starts in the constructor and stops in
// stop() or the destructor; every method may be called from any thread.
class StepIndex {
  public:
    struct Options {
        int pollMilliseconds =
            100;           // how often a file that has been read to its end is looked at again
        Capacity capacity; // the readers' limits
    };

    StepIndex(StepIndexFiles files, Options options);
    explicit StepIndex(StepIndexFiles files) : StepIndex(std::move(files), Options{}) {}
    ~StepIndex();
    StepIndex(const StepIndex&) = delete;
    StepIndex& operator=(const StepIndex&) = delete;

    void stop();

    const StepIndexFiles& files() const { return files_; }
    std::size_t size() const;
    [[nodiscard]] std::optional<StepIndexEntry> entry(std::size_t ordinal) const;
    // Steps whose contact offsets are known (a prefix of the entries).
    std::size_t contactSize() const;
    // The last step whose number is at most `step` (step numbers grow through a run).
    [[nodiscard]] std::optional<std::size_t> atOrBefore(std::int32_t step) const;
    // The step whose record holds the output file offset `offset`.
    [[nodiscard]] std::optional<std::size_t> ordinalAtOffset(std::int64_t offset) const;
    // True once a damaged output record has ended the index.
    bool damaged() const;
    // True once the worker has read every file to the end it had when last looked at.
    bool caughtUp() const;

    // Blocks until the worker has caught up with the files (or stopped). A
    // fresh wait sees the files as they are now: it waits for a look that starts
    // after the call; otherwise the last look, at most one poll old, will do.
    void waitUntilCaughtUp(bool fresh = true) const;
    // The waits below end early when the worker has looked at the files afresh
    // (after the call) and found nothing more.
    // Blocks until the entry `ordinal` exists (with its contact offsets, when
    // asked and the contact files reach it) or the index has caught up without it.
    void waitForOrdinal(std::size_t ordinal, bool withContacts = false) const;
    // Blocks until an entry's step number is at least `step` or the index has caught up.
    void waitForStep(std::int32_t step) const;
    // Blocks until the entries cover `offset` of the output file or the index has caught up.
    void waitForOffset(std::int64_t offset) const;

    // Bytes of the output file the worker has passed (for benchmarks).
    std::int64_t outputBytesIndexed() const;
    // Reads the worker has made of the three files so far, and the bytes they
    // brought; updated after each look at the files.
    std::int64_t readsMade() const { return readsMade_.load(); }
    std::int64_t bytesRead() const { return bytesRead_.load(); }

  private:
    void run();
    // One round over the files; true when something new was indexed.
    bool advance(ItemScanner& out, ItemScanner* steps, ItemScanner* records, bool& endSeen);
    template <typename Done> void waitFor(Done done) const;

    StepIndexFiles files_;
    Options options_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_; // entries added, caught up or stopped
    std::condition_variable wake_;            // the worker's poll sleep, cut short by stop()
    std::vector<StepIndexEntry> entries_;
    std::size_t contactSize_ = 0;
    std::atomic<bool> stopRequested_ = false;
    bool damaged_ = false;
    bool contactsEnded_ = false;
    bool caughtUp_ = false;
    bool finished_ = false; // the output file cannot be read: nothing will come
    std::uint64_t roundsBegun_ = 0;
    std::uint64_t lastIdleRound_ = 0; // number of the last round that found nothing new
    std::int64_t outputNext_ = -1;
    std::int32_t ngrain_ = -1;
    std::int64_t contactStepsNext_ = 0, contactRecordsNext_ = 0;
    struct FileSizes {
        std::int64_t out = -2, steps = -2, records = -2;
    };
    FileSizes lastSizes_; // the worker's alone
    std::atomic<std::int64_t> readsMade_ = 0, bytesRead_ = 0;

    std::thread worker_;
};

} // namespace granoscope
