// SPDX-License-Identifier: MIT
// The step index: offsets of every step record in the output file and in both
// contact files, on files of every separator style, growing files and damaged ones.

#include "model/number_stream.h"
#include "model/step_index.h"
#include "viewer_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace granoscope::testing {
namespace {

std::string replaceAll(std::string s, const std::string& from, const std::string& to)
{
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// The first item at `offset` of a file, as the readers see it.
double itemAt(const std::string& path, std::int64_t offset)
{
    auto stream = NumberStream::openFileAt(path, offset);
    if (!stream)
        throw std::runtime_error("cannot open " + path);
    return stream->nextReal("item");
}

StepIndex::Options fastPoll()
{
    StepIndex::Options o;
    o.pollMilliseconds = 2;
    return o;
}

struct SeparatorCase {
    const char* name;
    std::string (*dress)(std::string);
};

class StepIndexSeparators : public ::testing::TestWithParam<SeparatorCase> {};

// Every entry points at its step number in the output file and at its step's
// line and first record in the contact files, whatever separates the items.
TEST_P(StepIndexSeparators, OffsetsLeadToEachStep)
{
    TempDir dir;
    const auto dress = GetParam().dress;
    const int n = 7;
    StepIndexFiles files{dir.write("out-a.dat", dress(stepOutput(n))),
                         dir.write("cn2-a.dat", dress(stepCont2(n))),
                         dir.write("cnt-a.dat", dress(stepCont(n)))};
    StepIndex index(files, fastPoll());
    index.waitForOrdinal(n, true);
    index.waitUntilCaughtUp();
    index.waitUntilCaughtUp(); // a file without a final line break is whole after one more look
    ASSERT_EQ(index.size(), static_cast<std::size_t>(n));
    ASSERT_EQ(index.contactSize(), static_cast<std::size_t>(n));
    EXPECT_FALSE(index.damaged());
    for (int k = 0; k < n; ++k) {
        const StepIndexEntry e = *index.entry(k);
        EXPECT_EQ(e.step, k + 1);
        EXPECT_EQ(itemAt(files.output, e.output), k + 1);
        EXPECT_EQ(itemAt(files.contactSteps, e.contactSteps), k + 1);
        EXPECT_EQ(e.contactCount, 1);
        // The step's record: elements 1 and 2, then the force -(k+1).
        auto records = NumberStream::openFileAt(files.contactRecords, e.contactRecords);
        EXPECT_EQ(records->nextInt32("e1"), 1);
        EXPECT_EQ(records->nextInt32("e2"), 2);
        for (int i = 0; i < 3; ++i)
            records->nextReal("x");
        EXPECT_EQ(records->nextReal("fn"), -(k + 1));
    }
    EXPECT_EQ(index.atOrBefore(4), std::optional<std::size_t>(3));
    EXPECT_EQ(index.atOrBefore(100), std::optional<std::size_t>(n - 1));
    EXPECT_EQ(index.atOrBefore(0), std::nullopt);
    const StepIndexEntry third = *index.entry(2);
    EXPECT_EQ(index.ordinalAtOffset(third.output + 1), std::optional<std::size_t>(2));
}

INSTANTIATE_TEST_SUITE_P(
    Styles, StepIndexSeparators,
    ::testing::Values(SeparatorCase{"blanks", [](std::string s) { return s; }},
                      SeparatorCase{"crlf_commas",
                                    [](std::string s) {
                                        return replaceAll(replaceAll(s, "\n", "\r\n"), " ", ", ");
                                    }},
                      SeparatorCase{
                          "tabs_and_leading_blanks",
                          [](std::string s) { return "  \t" + replaceAll(s, " ", "\t  "); }},
                      SeparatorCase{"vertical_tabs_and_form_feeds",
                                    [](std::string s) {
                                        return replaceAll(replaceAll(s, " ", "\v"), "\n", "\f\n");
                                    }},
                      SeparatorCase{"no_final_line_break",
                                    [](std::string s) { return s.substr(0, s.size() - 1); }},
                      // Blank runs longer than the scanner's 64-byte blocks.
                      SeparatorCase{"long_blank_runs",
                                    [](std::string s) {
                                        return replaceAll(s, "\n", std::string(150, ' ') + "\n");
                                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StepIndex, GrowsWithAFileThatIsStillWritten)
{
    TempDir dir;
    const std::string full = stepOutput(4);
    const std::string three = stepOutput(3);
    const std::string path = dir.write("out-g.dat", stepOutput(2));
    StepIndex index({path, "", ""}, fastPoll());
    index.waitUntilCaughtUp();
    EXPECT_EQ(index.size(), 2u);

    // Half of step 3 arrives: it is not indexed until it is whole.
    const std::string step3 = three.substr(stepOutput(2).size());
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << step3.substr(0, step3.size() / 2);
    }
    index.waitForOrdinal(2);
    index.waitUntilCaughtUp();
    EXPECT_EQ(index.size(), 2u);
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out << step3.substr(step3.size() / 2) << full.substr(three.size());
    }
    index.waitForOrdinal(3);
    EXPECT_EQ(index.size(), 4u);
    EXPECT_EQ(index.entry(3)->step, 4);
    EXPECT_FALSE(index.damaged());
}

// The index reads its files once, whatever the number of steps: a buffer is
// used again from step to step instead of being read anew at each one.
TEST(StepIndex, ReadsEachFileOnceAcrossManySmallSteps)
{
    TempDir dir;
    const int n = 20000;
    StepIndexFiles files{dir.write("out-m.dat", stepOutput(n)),
                         dir.write("cn2-m.dat", stepCont2(n)), dir.write("cnt-m.dat", stepCont(n))};
    const auto total = static_cast<std::int64_t>(std::filesystem::file_size(files.output) +
                                                 std::filesystem::file_size(files.contactSteps) +
                                                 std::filesystem::file_size(files.contactRecords));
    StepIndex index(files, fastPoll());
    index.waitForOrdinal(n - 1, true);
    index.waitUntilCaughtUp();
    ASSERT_EQ(index.size(), static_cast<std::size_t>(n));
    ASSERT_EQ(index.contactSize(), static_cast<std::size_t>(n));
    index.stop();
    // Each file fits in one buffer: a few reads each, plus the looks at their ends.
    // (a few bytes at an item that ends a read may be read again).
    EXPECT_LE(index.bytesRead(), total + 4096);
    EXPECT_LT(index.readsMade(), 200);
}

struct DamageCase {
    const char* name;
    std::string from, to; // replaced in the third record only
};

class StepIndexDamage : public ::testing::TestWithParam<DamageCase> {};

// A record the reader would refuse ends the index at the last good step.
TEST_P(StepIndexDamage, EndsAtTheLastGoodStep)
{
    TempDir dir;
    const DamageCase& c = GetParam();
    std::string text = stepOutput(5);
    const std::string third = stepRecord(3, 2.0, 0.0, 4.3, 5.0, 0.0);
    const auto at = text.find(third);
    ASSERT_NE(at, std::string::npos);
    std::string damaged = third;
    const auto where = damaged.find(c.from);
    ASSERT_NE(where, std::string::npos);
    damaged.replace(where, c.from.size(), c.to);
    text.replace(at, third.size(), damaged);

    StepIndex index({dir.write("out-d.dat", text), "", ""}, fastPoll());
    index.waitUntilCaughtUp();
    EXPECT_EQ(index.size(), 2u);
    EXPECT_TRUE(index.damaged());
}

INSTANTIATE_TEST_SUITE_P(
    Records, StepIndexDamage,
    ::testing::Values(DamageCase{"step_not_a_number", "3\n1 0 2", "3x\n1 0 2"},
                      DamageCase{"count_not_a_number", "1 0 2", "1 0 two"},
                      DamageCase{"count_beyond_16_bits", "1 0 2", "1 0 40000"},
                      DamageCase{"count_written_as_a_large_real", "1 0 2", "1 0 4.0E4"},
                      DamageCase{"step_beyond_32_bits", "3\n1 0 2", "9999999999\n1 0 2"}),
    [](const auto& info) { return std::string(info.param.name); });

// The contact offsets end where a contact file disagrees or is damaged; the
// output steps go on.
TEST(StepIndex, ContactOffsetsEndAtADisagreeingStepLine)
{
    TempDir dir;
    std::string cont2 = stepCont2(5);
    cont2 = replaceAll(cont2, "4 1 0\n", "7 1 0\n");
    StepIndex index({dir.write("out-c.dat", stepOutput(5)), dir.write("cn2-c.dat", cont2),
                     dir.write("cnt-c.dat", stepCont(5))},
                    fastPoll());
    index.waitForOrdinal(4, true);
    index.waitUntilCaughtUp();
    EXPECT_EQ(index.size(), 5u);
    EXPECT_EQ(index.contactSize(), 3u);
}

TEST(StepIndex, ContactOffsetsWaitForMissingRecords)
{
    TempDir dir;
    // Step 3 claims two contacts, the record file holds only one.
    std::string cont2 = replaceAll(stepCont2(3), "3 1 0\n", "3 1 1\n");
    StepIndex index({dir.write("out-c.dat", stepOutput(3)), dir.write("cn2-c.dat", cont2),
                     dir.write("cnt-c.dat", stepCont(3))},
                    fastPoll());
    index.waitUntilCaughtUp();
    index.waitUntilCaughtUp();
    EXPECT_EQ(index.size(), 3u);
    EXPECT_EQ(index.contactSize(), 2u);
}

TEST(StepIndex, MissingFileGivesAnEmptyIndexAndStops)
{
    StepIndex index({"/nonexistent/out-x.dat", "", ""}, fastPoll());
    index.waitUntilCaughtUp();
    EXPECT_EQ(index.size(), 0u);
    EXPECT_EQ(index.atOrBefore(1), std::nullopt);
}

// Closing a run while its worker sleeps between looks does not wait for the look.
TEST(StepIndex, StopsWhileWaitingForAGrowingFile)
{
    TempDir dir;
    StepIndex::Options slow;
    slow.pollMilliseconds = 600000;
    auto index = std::make_unique<StepIndex>(
        StepIndexFiles{dir.write("out-s.dat", stepOutput(2)), "", ""}, slow);
    // Caught up, not a fresh look: with a ten-minute poll, a look begun after
    // this call would come only when the poll ends.
    index->waitUntilCaughtUp(false);
    index.reset(); // a hang here fails the test by its time limit
    SUCCEED();
}

} // namespace
} // namespace granoscope::testing
