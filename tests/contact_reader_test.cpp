// SPDX-License-Identifier: MIT
// Reading one step's contacts: where a malformed step line or record stops the
// read, in which file, on which line and column. The whole step line, and both
// element numbers of a record, are read before they are checked: a count or
// an element number out of range is reported at the last item read.

#include "contacts/contact_reader.h"
#include "expect_read_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace granoscope {
namespace {

using testing::expectReadError;

// Step 1's two contacts: element pairs, point, direction, force, rotation.
const std::string TwoRecords = "1 2 2.5 1.9 0.0 -4.0 0\n"
                               "2 3 4.2 3.5 0.9 -3.0 0\n";

TEST(ContactReader, ReadsAStepAndItsAverages)
{
    ParticleModel m;
    ContactState c;
    auto steps = NumberStream::fromText("1 2 0\n", "cont2.dat");
    auto records = NumberStream::fromText(TwoRecords, "cont.dat");
    EXPECT_EQ(readContactStep(*steps, *records, 1, c, m), ContactStepResult::Read);
    EXPECT_EQ(c.ncont, 2);
    EXPECT_EQ(c.iec[2][1], 3);
    EXPECT_EQ(c.fn[1], 4.0);
    EXPECT_EQ(c.avfn, 3.5);
    EXPECT_EQ(c.avfn0, 3.5);
}

TEST(ContactReader, ErrorsNameFileLineColumnAndItem)
{
    struct Case {
        const char* name;
        std::string steps, records;
        const char* file;
        std::int64_t line, column, item;
        const char* found;
    } cases[] = {
        // A count is named at its own place, although the whole line was read.
        {"first count beyond 40000", "1 40001 0\n", TwoRecords, "cont2.dat", 1, 3, 2,
         "40001 (beyond the capacity)"},
        {"negative first count", "1 2 0\n2 -1 0\n", TwoRecords, "cont2.dat", 2, 3, 5,
         "-1 (a negative count)"},
        {"negative second count", "1 2 -1\n", TwoRecords, "cont2.dat", 1, 5, 3,
         "-1 (a negative count)"},
        {"counts together beyond 40000", "1 30000 10001\n", TwoRecords, "cont2.dat", 1, 9, 3,
         "40001 (beyond the capacity)"},
        {"first element beyond 50000", "1 2 0\n", "1 2 2.5 1.9 0.0 -4.0 0\n50001 3 4.2\n",
         "cont.dat", 2, 7, 9, "50001 (beyond the capacity)"},
        {"second element beyond -50000", "1 2 0\n", "1 2 2.5 1.9 0.0 -4.0 0\n2 -50001 4.2\n",
         "cont.dat", 2, 3, 9, "-50001 (beyond the capacity)"},
        {"word for a force", "1 2 0\n", "1 2 2.5 1.9 0.0 -4.0x 0\n", "cont.dat", 1, 17, 6,
         "\"-4.0x\""},
        {"record file ends early", "1 2 0\n", "1 2 2.5 1.9 0.0 -4.0 0\n2 3\n", "cont.dat", 3, 1, 10,
         "end of file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleModel m;
        ContactState state;
        auto steps = NumberStream::fromText(c.steps, "cont2.dat");
        auto records = NumberStream::fromText(c.records, "cont.dat");
        // The second case fails at its second step.
        const auto readTwoSteps = [&] {
            for (std::int32_t istep = 1; istep <= 2; ++istep)
                (void)readContactStep(*steps, *records, istep, state, m); // it throws
        };
        if (auto e = expectReadError(readTwoSteps)) {
            EXPECT_EQ(e->file(), c.file);
            EXPECT_EQ(e->line(), c.line);
            EXPECT_EQ(e->column(), c.column);
            EXPECT_EQ(e->item(), c.item);
            EXPECT_EQ(e->found(), c.found);
        }
    }
    // The whole text a developer reads, once.
    ParticleModel m;
    ContactState state;
    auto steps = NumberStream::fromText("1 40001 0\n", "cont2.dat");
    auto records = NumberStream::fromText(TwoRecords, "cont.dat");
    if (auto e = expectReadError([&] { (void)readContactStep(*steps, *records, 1, state, m); })) {
        EXPECT_STREQ(e->what(),
                     "cont2.dat:1:3: item 2: expected ncon1 within 0..40000, found 40001 "
                     "(beyond the capacity)");
    }
}

// A record that fails leaves the rotation sum of the whole records before it
// that count (the first ncon1), as summing record by record leaves it.
TEST(ContactReader, AFailedRecordLeavesTheTurnsOfTheRecordsBeforeIt)
{
    struct Case {
        const char* name;
        const char* steps;
        const char* records;
        double avrot;
    };
    const std::string three = "1 2 0 0 0 -1 0\n2 3 0 0 0 -1 0\n";
    const Case cases[] = {
        {"third record malformed, three count", "1 3 1\n", "3 4 0 0 0 x 0\n", 0.25 + 0.75},
        {"third record malformed, one counts", "1 1 3\n", "3 4 0 0 0 x 0\n", 0.25},
        {"third record's element beyond", "1 3 1\n", "3 50001 0 0 0 -1 0\n", 0.25 + 0.75},
        {"first record's element beyond", "1 3 1\n", "", 0.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ParticleModel m;
        for (int e = 1; e <= 4; ++e)
            m.ang[e] = std::vector<double>{0, 0.5, 0.25, 1.0, 2.0}[e];
        ContactState c;
        auto steps = NumberStream::fromText(k.steps, "cont2.dat");
        const std::string records = *k.records ? three + k.records : "60000 1 0 0 0 -1 0\n";
        auto file = NumberStream::fromText(records, "cont.dat");
        EXPECT_THROW((void)readContactStep(*steps, *file, 1, c, m), ReadError);
        EXPECT_EQ(c.avrot, k.avrot);
    }
}

} // namespace
} // namespace granoscope
