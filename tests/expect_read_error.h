// SPDX-License-Identifier: MIT
#pragma once
// One way for the reader tests to say "this must fail with a ReadError": the
// error comes back for the test to check its place and its text, and a read
// that succeeds is a test failure at the caller's line.

#include "model/number_stream.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace granoscope::testing {

// Runs `read` and gives back the ReadError it throws; when it throws none, the
// test fails at the calling line (`file` and `line` default to the caller's,
// as std::source_location would give them; clang 14 with libstdc++ 12 has no
// std::source_location) and the result is empty, so the checks on the error
// are skipped:
//     if (auto e = expectReadError([&] { in->nextReal("x"); }))
//         EXPECT_EQ(e->line(), 3);
template <class Read>
std::optional<ReadError> expectReadError(Read&& read, const char* file = __builtin_FILE(),
                                         int line = __builtin_LINE())
{
    try {
        read();
    } catch (const ReadError& e) {
        return e;
    }
    ADD_FAILURE_AT(file, line) << "no ReadError was thrown";
    return std::nullopt;
}

} // namespace granoscope::testing
