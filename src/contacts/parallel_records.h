// SPDX-License-Identifier: MIT
#pragma once
// A large step's contact records read on several threads: the bytes of the
// step's records are split at record boundaries (items counted per chunk
// first) and each chunk is read in place by a number stream of its own, so
// every value is the one the one-thread reader makes of its item. Whenever
// anything is not plain (an item the reader would refuse, the file's end,
// a stream that is no file), nothing is taken: the stream is left where it
// was and the one-thread reader reads the records, meeting the same item with
// the same error.

#include "contacts/contact_state.h"
#include "model/number_stream.h"

namespace granoscope {

// Reads the c.ncont records that follow in `records` into c (element numbers
// checked against the capacity, forces negated, marks' room made) and moves
// the stream past them; false, with the stream as it was, when the one-thread
// reader must read them. The averages are left to the caller.
[[nodiscard]] bool readRecordsOnThreads(NumberStream& records, ContactState& c, int threads);

// Threads for a step of `contacts` contacts: 1 below c.parallelFrom, else
// c.readThreads or, when that is 0, the processors the process may use (at most 8).
int recordReadThreads(const ContactState& c);

} // namespace granoscope
