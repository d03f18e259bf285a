// SPDX-License-Identifier: MIT
#pragma once
// The next items of a file read in place on several threads, as records of
// one kind or another (a step's elements, its contact records). The bytes
// that hold the items are split into chunks at separators and the items of
// each chunk counted; each thread then reads the records that start in its
// chunk through a number stream of its own, so every value is the one the
// one-thread reader makes of its item. Whenever anything is not plain (an
// item a record reader refuses, the file's end, a stream that is no file),
// nothing is taken: the stream is left where it was, for the one-thread
// reader to read the records and meet the same item with the same error.

#include "model/number_stream.h"

#include <cstdint>
#include <functional>

namespace granoscope {

// Records that the threads read: `records` of them, `items` items in all.
struct ThreadedRecords {
    std::int64_t records = 0;
    std::int64_t items = 0;
    // The first record that starts at item `item` (from 0) or after it, and
    // the item it starts at; (records, items) past the last.
    std::function<std::pair<std::int64_t, std::int64_t>(std::int64_t item)> atOrAfter;
    // Reads records [from, to) from `in`, which stands before record `from`:
    // false, or a throw, when the one-thread reader must read them all. Runs
    // on several threads at once, each with ranges of its own.
    std::function<bool(NumberStream& in, std::int64_t from, std::int64_t to)> read;
};

// Reads the records that follow in `in` on `threads` threads and moves the
// stream past them, its lines and items counted as the one-thread reader
// counts them; false, with the stream as it was, when it cannot (the records
// may have been read in part: the one-thread reader reads them again).
bool readOnThreads(NumberStream& in, const ThreadedRecords& records, int threads);

// The threads for reading `count` records when `from` or more are worth
// threads: 1 below, else `threads` or, when that is 0, the processors the
// process may use (at most 8).
int readThreadsFor(std::int64_t count, std::int64_t from, int threads);

} // namespace granoscope
