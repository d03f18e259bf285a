// SPDX-License-Identifier: MIT
// Edges of the readers that a user meets: a byte-order mark before the first
// number, negative contact counts, and the place of an item beyond a capacity.

#include "contacts/contact_reader.h"
#include "contacts/contact_state.h"
#include "model/model_readers.h"
#include "model/number_stream.h"
#include "viewer_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace granoscope {
namespace {

const std::string Bom = "\xEF\xBB\xBF";

TEST(ReaderEdges, AByteOrderMarkAtTheStartIsSkipped)
{
    ParticleModel withMark, without;
    auto a = NumberStream::fromText(Bom + testing::outputHeader() +
                                    testing::stepRecord(1, 2, 0, 6, 5, 0.5));
    auto b =
        NumberStream::fromText(testing::outputHeader() + testing::stepRecord(1, 2, 0, 6, 5, 0.5));
    readOutputHeader(*a, withMark);
    readStepRecord(*a, withMark, StepReadMode::Full);
    readOutputHeader(*b, without);
    readStepRecord(*b, without, StepReadMode::Full);
    EXPECT_EQ(withMark.istep, 1);
    EXPECT_EQ(withMark.nelem, without.nelem);
    EXPECT_EQ(withMark.xe[3], without.xe[3]);

    // Columns count from after the mark, as an editor shows them.
    auto c = NumberStream::fromText(Bom + "1 x");
    c->nextReal("first");
    try {
        c->nextReal("second");
        FAIL() << "no error";
    } catch (const ReadError& e) {
        EXPECT_EQ(e.line(), 1);
        EXPECT_EQ(e.column(), 3);
    }
    // Only at the start: elsewhere the same bytes are no number.
    auto d = NumberStream::fromText("1 " + Bom + "2");
    d->nextReal("first");
    EXPECT_THROW(d->nextReal("second"), ReadError);
}

// A contact step line with a negative count says so, at that item.
TEST(ReaderEdges, NegativeContactCountsAreNamedWhereTheyStand)
{
    struct Case {
        std::string stepLine;
        std::string expected, found;
        std::int64_t line, column;
    };
    const Case cases[] = {
        {"1 2 -1\n", "a number of further contacts of 0 or more", "-1 (a negative count)", 1, 5},
        {"1 -3 0\n", "a contact count ncon1 of 0 or more", "-3 (a negative count)", 1, 3},
        {"\n1 40001 0\n", "ncon1 within 0..40000", "40001 (beyond the capacity)", 2, 3},
        {"1 30000\n  20000\n", "at most 40000 contacts in a step", "50000 (beyond the capacity)", 2,
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stepLine);
        auto steps = NumberStream::fromText(c.stepLine, "cont2.dat");
        auto records = NumberStream::fromText("", "cont.dat");
        auto state = std::make_unique<ContactState>();
        auto model = std::make_unique<ParticleModel>();
        try {
            (void)readContactStep(*steps, *records, 1, *state, *model, true); // it throws
            FAIL() << "no error";
        } catch (const ReadError& e) {
            EXPECT_EQ(e.expected(), c.expected);
            EXPECT_EQ(e.found(), c.found);
            EXPECT_EQ(e.line(), c.line);
            EXPECT_EQ(e.column(), c.column);
            EXPECT_EQ(std::string(e.what()).find(":0:0:"), std::string::npos) << e.what();
        }
    }
}

// A count beyond a capacity is a number the reader refuses after reading it:
// the error still gives the line and column of that number.
TEST(ReaderEdges, CapacityErrorsGiveTheItemsPlace)
{
    struct Case {
        std::string name, header;
        std::int64_t line, column;
        std::string expected;
    };
    const Case cases[] = {
        {"grain count", "0.0 0 0\n0\n0.0 10.0 0.0 8.0\n40000 10001 1\n", 4, 13, "a grain count"},
        {"32-bit sum", "0.0 0 0\n0\n0.0 10.0 0.0 8.0\n2147483647 1 0\n", 4, 14,
         "grain counts with a 32-bit sum"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto in = NumberStream::fromText(c.header, "output.dat");
        ParticleModel m;
        try {
            readOutputHeader(*in, m);
            FAIL() << "no error";
        } catch (const ReadError& e) {
            EXPECT_EQ(e.expected(), c.expected);
            EXPECT_EQ(e.line(), c.line);
            EXPECT_EQ(e.column(), c.column);
            EXPECT_EQ(e.reason().rfind("line " + std::to_string(c.line) + ", column ", 0), 0u)
                << e.reason();
        }
    }
}

TEST(ReaderEdges, AnErrorWithoutAPlaceShowsNone)
{
    const ReadError e("f.dat", 0, 0, 7, "something", "else");
    EXPECT_STREQ(e.what(), "f.dat: item 7: expected something, found else");
    EXPECT_EQ(e.reason(), "item 7: expected something, found else");
    const ReadError placed("f.dat", 3, 4, 7, "something", "else");
    EXPECT_STREQ(placed.what(), "f.dat:3:4: item 7: expected something, found else");
}

} // namespace
} // namespace granoscope
