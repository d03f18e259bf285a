// SPDX-License-Identifier: MIT
#include "model/step_index.h"

#include <algorithm>
#include <chrono>

namespace granoscope {

// ---- StepIndex --------------------------------------------------------------------------

StepIndex::StepIndex(StepIndexFiles files, Options options)
    : files_(std::move(files)), options_(options)
{
    // The thread starts in the body, when the members it uses have all been built.
    worker_ = std::thread([this] { run(); });
}

StepIndex::~StepIndex()
{
    stop();
}

// The flag is set under the mutex, so a thread that has just tested it and is about to sleep
// cannot miss the notification. Both conditions are notified: wake_ ends the worker's poll sleep,
// changed_ releases the callers that wait. The destructor calls this again after an explicit
// stop(), and joinable() then skips the join.
void StepIndex::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopRequested_ = true;
    }
    wake_.notify_all();
    changed_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

std::size_t StepIndex::size() const
{
    std::lock_guard lock(mutex_);
    return entries_.size();
}

std::optional<StepIndexEntry> StepIndex::entry(std::size_t ordinal) const
{
    std::lock_guard lock(mutex_);
    if (ordinal >= entries_.size())
        return std::nullopt;
    // A copy, since the worker may move the entries as the vector grows, or fill in contact
    // offsets, once the lock is gone.
    return entries_[ordinal];
}

std::size_t StepIndex::contactSize() const
{
    std::lock_guard lock(mutex_);
    return contactSize_;
}

// The binary search needs the step numbers in rising order. With steps 10, 20 and 30, step 25
// finds the entry of 30 and gives ordinal 1; step 5 finds the first entry and gives nothing.
std::optional<std::size_t> StepIndex::atOrBefore(std::int32_t step) const
{
    std::lock_guard lock(mutex_);
    const auto it =
        std::upper_bound(entries_.begin(), entries_.end(), step,
                         [](std::int32_t s, const StepIndexEntry& e) { return s < e.step; });
    if (it == entries_.begin())
        return std::nullopt;
    return static_cast<std::size_t>(it - entries_.begin()) - 1;
}

std::optional<std::size_t> StepIndex::ordinalAtOffset(std::int64_t offset) const
{
    std::lock_guard lock(mutex_);
    const auto it =
        std::lower_bound(entries_.begin(), entries_.end(), offset,
                         [](const StepIndexEntry& e, std::int64_t o) { return e.output < o; });
    if (it == entries_.begin())
        return std::nullopt;
    return static_cast<std::size_t>(it - entries_.begin()) - 1;
}

bool StepIndex::damaged() const
{
    std::lock_guard lock(mutex_);
    return damaged_;
}

bool StepIndex::caughtUp() const
{
    std::lock_guard lock(mutex_);
    return caughtUp_;
}

std::int64_t StepIndex::outputBytesIndexed() const
{
    std::lock_guard lock(mutex_);
    // Still -1 until the header has been read.
    return outputNext_;
}

// done() runs with mutex_ held, so it must read the members directly: calling size() or entry() in
// it would lock the mutex a second time.
template <typename Done> void StepIndex::waitFor(Done done) const
{
    // The files are looked at afresh: a look that began before the call may
    // have missed what was written since.
    std::unique_lock lock(mutex_);
    // If round 7 is under way now, its finding nothing does not end the wait; only an idle round 8
    // or later does, as it began after this call.
    const std::uint64_t begun = roundsBegun_;
    changed_.wait(lock,
                  [&] { return stopRequested_ || finished_ || lastIdleRound_ > begun || done(); });
}

void StepIndex::waitUntilCaughtUp(bool fresh) const
{
    std::unique_lock lock(mutex_);
    const std::uint64_t begun = roundsBegun_;
    changed_.wait(lock, [&] {
        return stopRequested_ || finished_ || (fresh ? lastIdleRound_ > begun : caughtUp_);
    });
}

void StepIndex::waitForOrdinal(std::size_t ordinal, bool withContacts) const
{
    waitFor([&] {
        // Ordinal 4 needs five entries. Once contactsEnded_ is set no more contact offsets will
        // come, so the entry alone is enough.
        return entries_.size() > ordinal &&
               (!withContacts || contactsEnded_ || contactSize_ > ordinal);
    });
}

void StepIndex::waitForStep(std::int32_t step) const
{
    // As step numbers grow, the last entry holds the highest one.
    waitFor([&] { return !entries_.empty() && entries_.back().step >= step; });
}

void StepIndex::waitForOffset(std::int64_t offset) const
{
    waitFor([&] { return !entries_.empty() && entries_.back().output >= offset; });
}

// The worker's loop: number the round, open the contact files if needed, let advance() index what
// is new, publish the counts and state, then sleep only if nothing was found. The scanners belong
// to this thread alone, so they are used without the lock.
void StepIndex::run()
{
    ItemScanner out(files_.output, options_.capacity);
    std::unique_ptr<ItemScanner> steps, records;
    bool endSeen = false;
    std::int64_t readsBefore = 0, bytesBefore = 0;
    for (;;) {
        std::uint64_t round;
        {
            std::lock_guard lock(mutex_);
            round = ++roundsBegun_;
        }
        // The contact step file may appear after the output file, so opening it is tried again
        // each round until it succeeds.
        if (!files_.contactSteps.empty() && (!steps || !steps->isOpen())) {
            // Contact scanners opened anew: what the old ones read stays counted.
            readsBefore += (steps ? steps->reads() : 0) + (records ? records->reads() : 0);
            bytesBefore += (steps ? steps->bytesRead() : 0) + (records ? records->bytesRead() : 0);
            steps = std::make_unique<ItemScanner>(files_.contactSteps, options_.capacity);
            records = std::make_unique<ItemScanner>(files_.contactRecords, options_.capacity);
        }
        // Contacts need both files; without them the output file is still indexed.
        const bool contactsOpen = steps && steps->isOpen() && records->isOpen();
        const bool progressed =
            out.isOpen() && advance(out, contactsOpen ? steps.get() : nullptr,
                                    contactsOpen ? records.get() : nullptr, endSeen);
        std::int64_t reads = out.reads(), bytes = out.bytesRead();
        for (const auto* scanner : {steps.get(), records.get()})
            if (scanner) {
                reads += scanner->reads();
                bytes += scanner->bytesRead();
            }
        // Stored before the state below changes, so a caller released by this round sees its
        // counts.
        readsMade_ = readsBefore + reads;
        bytesRead_ = bytesBefore + bytes;
        std::unique_lock lock(mutex_);
        caughtUp_ = !progressed;
        // The number was taken before the files were looked at, which is what lets a fresh wait
        // tell this look from an earlier one.
        if (!progressed)
            lastIdleRound_ = round;
        if (!out.isOpen())
            finished_ = true;
        changed_.notify_all();
        if (stopRequested_)
            return;
        // The wait gives up the lock while it sleeps. After a round that found something the next
        // look follows at once.
        if (!progressed)
            wake_.wait_for(lock, std::chrono::milliseconds(options_.pollMilliseconds),
                           [this] { return stopRequested_.load(); });
        if (stopRequested_)
            return;
    }
}

// Resumes where the last round stopped: first the header, once, then whole output records, then
// the contacts of steps already indexed. Scanning is done without the lock, which is taken just to
// copy or publish state.
bool StepIndex::advance(ItemScanner& out, ItemScanner* steps, ItemScanner* records, bool& endSeen)
{
    // An item that ends exactly at a file's end counts as whole once the file
    // has kept its size over one look.
    const FileSizes now{out.fileSize(), steps ? steps->fileSize() : -1,
                        records ? records->fileSize() : -1};
    const bool outFinal = endSeen && now.out == lastSizes_.out;
    const bool stepsFinal = endSeen && now.steps == lastSizes_.steps;
    const bool recordsFinal = endSeen && now.records == lastSizes_.records;
    lastSizes_ = now;
    endSeen = true;

    bool progressed = false;
    std::int32_t ngrain;
    std::int64_t next;
    bool damaged;
    {
        std::lock_guard lock(mutex_);
        ngrain = ngrain_;
        next = outputNext_;
        damaged = damaged_;
    }
    // ngrain_ stays negative until the header is whole, and no record can be scanned without it.
    if (!damaged && ngrain < 0) {
        const ScanResult h = out.scanOutputHeader(outFinal, ngrain);
        std::lock_guard lock(mutex_);
        if (h.status == ScanStatus::Damaged)
            damaged = damaged_ = true;
        if (h.status == ScanStatus::Complete) {
            ngrain_ = ngrain;
            next = outputNext_ = h.next;
            progressed = true;
        }
    }
    // Output records, added in batches so that readers of the index rarely wait.
    std::vector<StepIndexEntry> batch;
    // Entries and outputNext_ change under one lock, so the next round starts right after the last
    // entry added and indexes no record twice.
    const auto flush = [&] {
        if (batch.empty())
            return;
        {
            std::lock_guard lock(mutex_);
            entries_.insert(entries_.end(), batch.begin(), batch.end());
            outputNext_ = next;
        }
        changed_.notify_all();
        batch.clear();
        progressed = true;
    };
    while (!damaged && ngrain >= 0) {
        const ScanResult r = out.scanOutputRecord(next, ngrain, outFinal);
        // An incomplete record leaves next at its start, so a later round scans it again from
        // there.
        if (r.status != ScanStatus::Complete) {
            if (r.status == ScanStatus::Damaged) {
                std::lock_guard lock(mutex_);
                damaged_ = true;
            }
            break;
        }
        StepIndexEntry e;
        e.output = r.start;
        e.step = r.step;
        batch.push_back(e);
        next = r.next;
        if (batch.size() >= 256)
            flush();
        if (stopRequested_)
            break;
    }
    // The last batch, usually under 256 entries, is added even when a damaged record or a stop
    // ended the loop.
    flush();

    // Contact lines and records, one step behind the other, for the steps indexed so far.
    if (!steps || !records)
        return progressed;
    for (;;) {
        std::size_t k;
        StepIndexEntry e;
        std::int64_t stepsAt, recordsAt;
        {
            std::lock_guard lock(mutex_);
            // Contacts never run ahead of the output entries: with 12 entries and contactSize_ 12
            // there is nothing to do.
            if (contactsEnded_ || stopRequested_ || contactSize_ >= entries_.size())
                break;
            k = contactSize_;
            e = entries_[k];
            stepsAt = contactStepsNext_;
            recordsAt = contactRecordsNext_;
        }
        const ScanResult line = steps->scanContactLine(stepsAt, stepsFinal);
        if (line.status == ScanStatus::Incomplete)
            break;
        // Line k must belong to entry k. A different step number breaks that pairing for all that
        // follows, so contact indexing ends for good, while the output entries stay usable.
        if (line.status == ScanStatus::Damaged || line.step != e.step) {
            std::lock_guard lock(mutex_);
            contactsEnded_ = true;
            break;
        }
        const ScanResult recs = records->scanContactRecords(recordsAt, line.ncont, recordsFinal);
        // Neither contact offset has moved yet, so the next round takes the same line again.
        if (recs.status != ScanStatus::Complete)
            break;
        {
            // Offsets, count and contactSize_ change together, so entries below contactSize_ are
            // complete for whoever holds the lock.
            std::lock_guard lock(mutex_);
            entries_[k].contactSteps = line.start;
            entries_[k].contactRecords = recordsAt;
            entries_[k].contactCount = line.ncont;
            contactStepsNext_ = line.next;
            contactRecordsNext_ = recs.next;
            ++contactSize_;
        }
        progressed = true;
    }
    changed_.notify_all();
    return progressed;
}

} // namespace granoscope
