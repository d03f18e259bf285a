// SPDX-License-Identifier: MIT
// The output file: its header and step records, the step-1 bookkeeping of the
// extent and element counts, the elongation flags and the mean radius.

#include "expect_read_error.h"
#include "model/model_readers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace granoscope {
namespace {

using testing::expectReadError;

// Feeds small texts of an output file to readOutputHeader and readStepRecord and checks what lands
// in the ParticleModel, or where a ReadError points. The header must be read first, because its
// grain counts tell the step reader how many grains of each kind follow; the same stream then goes
// on to the step records. The tests share this header and the two records below, so changing a
// number or a line break here shifts the expected extents, item counts and line numbers further
// down. Many checks plant a wrong value in the model before a read, to tell a field that was
// rewritten from one left alone.
const std::string OutputHeader = "0.0 0 0\n"
                                 "1\n"
                                 "1 2 3 4 5 6\n"
                                 "0.0 10.0 0.0 8.0\n"
                                 "2 0 1\n";

// A step number, then for each grain a line ending in its element count, followed by its elements.
// Kind-1 elements are number, radius, x, y, angle; the last grain is of kind 3, whose element
// holds two end points instead, here (0, 0) and (10, 0). The header's counts "2 0 1" decide that
// only the third grain is read this way.
std::string firstRecord(int istep = 1)
{
    return std::to_string(istep) + "\n"
                                   "1 0 2\n"
                                   "1 0.5 2.0 2.0 0.0\n"
                                   "2 0.5 3.0 2.0 0.0\n"
                                   "2 0 1\n"
                                   "3 1.0 6.0 5.0 0.5\n"
                                   "3 0 1\n"
                                   "4 0.0 0.0 10.0 0.0\n";
}

// The same grains after a small move: the disc at y 5.0 sinks to 4.8. If the extent were computed
// again its top would be 4.8 + 1.0 = 5.8 instead of 6, so the tests can tell whether that
// happened.
std::string secondRecord(int istep = 2)
{
    return std::to_string(istep) + "\n"
                                   "1 0 2\n"
                                   "1 0.5 2.0 1.9 0.1\n"
                                   "2 0.5 3.0 1.9 0.1\n"
                                   "2 0 1\n"
                                   "3 1.0 6.0 4.8 0.6\n"
                                   "3 0 1\n"
                                   "4 0.0 0.0 10.0 0.0\n";
}

// The total is checked against the sum of the three kinds, so a recount that leaves nelem stale
// fails as well.
void expectCounts(const ParticleModel& m, int nel1, int nel2, int nel3)
{
    EXPECT_EQ(m.nel1, nel1);
    EXPECT_EQ(m.nel2, nel2);
    EXPECT_EQ(m.nel3, nel3);
    EXPECT_EQ(m.nelem, nel1 + nel2 + nel3);
}

// Compares exactly, without a tolerance; the inputs are chosen so that centre plus or minus radius
// gives the expected numbers.
void expectExtent(const ParticleModel& m, double xmin, double xmax, double ymin, double ymax)
{
    EXPECT_EQ(m.xmin, xmin);
    EXPECT_EQ(m.xmax, xmax);
    EXPECT_EQ(m.ymin, ymin);
    EXPECT_EQ(m.ymax, ymax);
}

TEST(StepReader, TwoStepExample)
{
    ParticleModel m;
    auto in = NumberStream::fromText(OutputHeader + firstRecord() + secondRecord(), "output.dat");
    readOutputHeader(*in, m);
    EXPECT_EQ(m.ngrain, 3);
    EXPECT_EQ(m.nwall, 4);
    // The header's box, 0 to 10 by 0 to 8, must also reach the wall arrays: 10 in wall 2, 8 in
    // wall 4.
    EXPECT_EQ(m.wallx[2][1], 10.0);
    EXPECT_EQ(m.wally[2][2], 8.0);
    EXPECT_EQ(m.wally[3][1], 0.0);
    EXPECT_EQ(m.wallx[4][1], 0.0);
    EXPECT_EQ(m.wally[4][1], 8.0);
    expectExtent(m, 0, 10, 0, 8);

    readStepRecord(*in, m, StepReadMode::Full);
    EXPECT_EQ(m.istep, 1);
    EXPECT_EQ(m.nelg[1], 2);
    EXPECT_EQ(m.nelg[2], 1);
    EXPECT_EQ(m.nelg[3], 1);
    // The segment from (0, 0) to (10, 0) is kept as a circle: its midpoint (5, 0) and half its
    // length, 5.
    EXPECT_EQ(m.xe[4], 5.0);
    EXPECT_EQ(m.ye[4], 0.0);
    EXPECT_EQ(m.rad[4], 5.0);
    EXPECT_EQ(m.ang[4], 0.0);
    EXPECT_EQ(m.ang[3], 0.5);
    for (int e = 1; e <= 4; ++e)
        EXPECT_EQ(m.ndiv[e], 20) << e;
    // Step 1 replaces the header's box by the elements' own extent. The segment's circle gives 5 -
    // 5 = 0, 5 + 5 = 10 and 0 - 5 = -5; the disc of radius 1 at y 5 gives the top, 6. The header's
    // 8 does not survive, so this is no union of the two.
    expectExtent(m, 0, 10, -5, 6);
    expectCounts(m, 3, 0, 1);
    for (int g = 1; g <= 3; ++g)
        EXPECT_EQ(m.ielong[g], 0) << g;
    // The mean over all elements, the segment's half length included: (0.5 + 0.5 + 1 + 5) / 4 =
    // 1.75.
    EXPECT_EQ(m.avrad, 1.75);
    EXPECT_FALSE(in->atEnd());

    readStepRecord(*in, m, StepReadMode::Full);
    EXPECT_EQ(m.istep, 2);
    EXPECT_EQ(m.ye[1], 1.9);
    EXPECT_EQ(m.ang[2], 0.1);
    EXPECT_EQ(m.ye[3], 4.8);
    EXPECT_EQ(m.ang[3], 0.6);
    // Step 2 moves the elements but keeps the extent of step 1: the top stays 6, not 5.8.
    expectExtent(m, 0, 10, -5, 6);
    expectCounts(m, 3, 0, 1);
    EXPECT_EQ(m.avrad, 1.75);
    EXPECT_TRUE(in->atEnd());
}

TEST(StepReader, LaterRecordNumberedOneRecomputesExtentAndCounts)
{
    ParticleModel m;
    auto in = NumberStream::fromText(OutputHeader + firstRecord() + secondRecord(1));
    readOutputHeader(*in, m);
    readStepRecord(*in, m, StepReadMode::Full);
    // Wrong counts planted between the reads: a recount that added to the old values, or skipped
    // one of them, would show.
    m.nel1 = m.nel2 = m.nel3 = m.nelem = 99;
    readStepRecord(*in, m, StepReadMode::Full);
    expectExtent(m, 0, 10, -5, 5.8);
    expectCounts(m, 3, 0, 1);
}

TEST(StepReader, FirstRecordNotNumberedOneKeepsHeaderBoxAndCounts)
{
    ParticleModel m;
    // With a first record numbered 3 nothing recounts the elements, so these values must come
    // through both reads unchanged.
    m.nel1 = 7;
    m.nel2 = 8;
    m.nel3 = 9;
    m.nelem = 24;
    auto in = NumberStream::fromText(OutputHeader + firstRecord(3));
    readOutputHeader(*in, m);
    readStepRecord(*in, m, StepReadMode::Full);
    EXPECT_EQ(m.istep, 3);
    expectExtent(m, 0, 10, 0, 8);
    EXPECT_EQ(m.nel1, 7);
    EXPECT_EQ(m.nel2, 8);
    EXPECT_EQ(m.nel3, 9);
    EXPECT_EQ(m.nelem, 24);
    // The other computations of a full read still happen.
    EXPECT_EQ(m.avrad, 1.75);
    EXPECT_EQ(m.ndiv[4], 20);
}

TEST(StepReader, PositionsModeReadsGeometryOnly)
{
    ParticleModel m;
    // The second record is numbered 1 on purpose: a full read would then renew extent and counts,
    // so their staying put below is due to the mode alone.
    auto in = NumberStream::fromText(OutputHeader + firstRecord() + secondRecord(1));
    readOutputHeader(*in, m);
    readStepRecord(*in, m, StepReadMode::Full);
    m.ielong[1] = 9;
    m.avrad = 99;
    m.ndiv[1] = 7;
    m.xmin = -100;
    m.ymax = 100;
    m.nel1 = 5;
    m.nelem = 6;
    readStepRecord(*in, m, StepReadMode::Positions);
    EXPECT_EQ(m.istep, 1);
    EXPECT_EQ(m.ye[1], 1.9);
    EXPECT_EQ(m.ang[1], 0.1);
    EXPECT_EQ(m.ye[3], 4.8);
    EXPECT_EQ(m.rad[4], 5.0);
    EXPECT_EQ(m.ielong[1], 9);
    EXPECT_EQ(m.avrad, 99.0);
    EXPECT_EQ(m.ndiv[1], 7);
    EXPECT_EQ(m.xmin, -100.0);
    EXPECT_EQ(m.ymax, 100.0);
    EXPECT_EQ(m.nel1, 5);
    EXPECT_EQ(m.nelem, 6);
}

TEST(StepReader, SegmentElementsFromTheirEnds)
{
    // Counts left by an earlier file with kind-1 and kind-2 grains.
    ParticleModel m;
    // No grain of kind 1 or 2 follows, so the recount at step 1 must set these two to zero even
    // though it meets no such element.
    m.nel1 = 4;
    m.nel2 = 5;
    m.nel3 = 6;
    auto in = NumberStream::fromText("0 0 0\n0\n0 4 0 4\n0 0 2\n1\n"
                                     "0 0 1\n1 1 0 1 2\n"
                                     "0 0 1\n2 0 3 4 3\n");
    readOutputHeader(*in, m);
    readStepRecord(*in, m, StepReadMode::Full);
    EXPECT_EQ(m.xe[1], 1.0);
    EXPECT_EQ(m.ye[1], 1.0);
    EXPECT_EQ(m.rad[1], 1.0);
    // Compared exactly: a vertical segment gets this very value, slightly below pi / 2, so a more
    // precise constant in the reader would fail here.
    EXPECT_EQ(m.ang[1], 1.570796325);
    EXPECT_EQ(m.xe[2], 2.0);
    EXPECT_EQ(m.ye[2], 3.0);
    EXPECT_EQ(m.rad[2], 2.0);
    EXPECT_EQ(m.ang[2], 0.0);
    expectCounts(m, 0, 0, 2);
}

TEST(StepReader, ElongationFlagOfTheGrainBox)
{
    // The flag comes from width over height of the box around a grain's discs: 1 above five, -1
    // below a fifth, 0 otherwise, both limits themselves giving 0. Discs of radius 1 at x 0 and 8
    // span -1 to 9, so 10 / 2 is exactly five. In "leftwards and down" the box is 12 by 2.2, about
    // 5.5, which comes out right only if it also grows towards smaller x and y.
    struct Case {
        const char* name;
        const char* elements; // a kind-1 grain of discs: "n, rad, x, y, ang" each
        int nelg;
        int ielong;
    } cases[] = {
        {"exactly five", "1 1 0 0 0  2 1 8 0 0", 2, 0},
        {"just over five", "1 1 0 0 0  2 1 8.0001 0 0", 2, 1},
        {"just under five", "1 1 0 0 0  2 1 7.9999 0 0", 2, 0},
        {"exactly a fifth", "1 1 0 0 0  2 1 0 8 0", 2, 0},
        {"just under a fifth", "1 1 0 0 0  2 1 0 8.0001 0", 2, -1},
        {"leftwards and down", "1 1 0 0 0  2 1 -10 0 0  3 1 0 -0.2 0", 3, 1},
        {"one disc", "1 3 0 0 0", 1, 0},
        {"square", "1 1 0 0 0  2 1 3 3 0", 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleModel m;
        // Neither 1, 0 nor -1, so a reader that leaves the flag untouched for a grain of ordinary
        // shape fails the cases expecting 0.
        m.ielong[1] = 42;
        auto in = NumberStream::fromText("0 0 0\n0\n0 1 0 1\n1 0 0\n5\n0 0 " +
                                         std::to_string(c.nelg) + "\n" + c.elements + "\n");
        readOutputHeader(*in, m);
        readStepRecord(*in, m, StepReadMode::Full);
        EXPECT_EQ(m.ielong[1], c.ielong);
    }
}

TEST(StepReader, ElongationIsPerGrain)
{
    ParticleModel m;
    auto in = NumberStream::fromText("0 0 0\n0\n0 1 0 1\n2 0 1\n4\n"
                                     "0 0 2\n1 1 0 0 0\n2 1 0 9 0\n"
                                     "0 0 1\n3 2 5 5 0\n"
                                     "0 0 1\n4 0 0 30 0\n");
    readOutputHeader(*in, m);
    readStepRecord(*in, m, StepReadMode::Full);
    // Two discs at y 0 and 9 make a box 2 wide and 11 high, a ratio of about 0.18. The next grain
    // must start a box of its own, or it would inherit this shape.
    EXPECT_EQ(m.ielong[1], -1);
    EXPECT_EQ(m.ielong[2], 0);
    EXPECT_EQ(m.ielong[3], 0); // a segment's box is the square around its circle
    EXPECT_DOUBLE_EQ(m.avrad, (1 + 1 + 2 + 15) / 4.0);
}

TEST(StepReader, FailuresStopAtTheFailingItem)
{
    const std::string good = OutputHeader + firstRecord();
    // 17 items. The 1 on the second line brings the six numbers after it; headers with a 0 there
    // have none.
    const std::int64_t headerItems = 3 + 1 + 6 + 4 + 3;
    // The step record starts on line 6.
    struct Case {
        const char* name;
        std::string step;
        std::int64_t item; // counted from the start of the step record
        std::int64_t line, column;
        const char* found;
    } cases[] = {
        {"nothing after the header", "", 1, 6, 1, "end of file"},
        {"ends after the step number", "1\n", 2, 7, 1, "end of file"},
        {"ends inside a grain line", "1\n1 0", 4, 7, 4, "end of file"},
        {"ends inside the last element", good.substr(OutputHeader.size(), firstRecord().size() - 6),
         30, 13, 14, "end of file"},
        {"word for a y", "1\n1 0 2\n1 0.5 2.0 y 0.0\n", 8, 8, 11, "\"y\""},
        {"element count beyond 16 bits", "1\n1 0 40000\n", 4, 7, 5,
         "\"40000\" (outside the 16-bit range)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleModel m;
        auto in = NumberStream::fromText(OutputHeader + c.step);
        readOutputHeader(*in, m);
        if (auto e = expectReadError([&] { readStepRecord(*in, m, StepReadMode::Full); })) {
            EXPECT_EQ(e->item(), headerItems + c.item);
            EXPECT_EQ(e->line(), c.line);
            EXPECT_EQ(e->column(), c.column);
            EXPECT_EQ(e->found(), c.found);
        }
    }
    // A truncated header.
    ParticleModel m;
    auto in = NumberStream::fromText("0 0 0\n1\n1 2 3\n");
    EXPECT_THROW(readOutputHeader(*in, m), ReadError);
}

TEST(StepReader, ErrorMessageNamesFileLineColumnAndItem)
{
    ParticleModel m;
    auto in = NumberStream::fromText(OutputHeader + "1\n1 0 2\n1 0.5 2.0 y 0.0\n", "out-7.dat");
    readOutputHeader(*in, m);
    if (auto e = expectReadError([&] { readStepRecord(*in, m, StepReadMode::Full); })) {
        // Item 25 is the header's 17 plus the eighth of the record: step, three grain numbers,
        // then element number, radius, x and y.
        EXPECT_STREQ(e->what(), "out-7.dat:8:11: item 25: expected number for y, found \"y\"");
    }
}

TEST(StepReader, ElementCapacity)
{
    // Two grains are needed to pass 50,000 elements, since one grain's count must fit in 16 bits.
    // Every element is written with number 0, yet element 50,000 is found at its own index later,
    // so elements are stored in the order read, not by the number written.
    auto steps = [](int second) {
        std::string text = "0 0 0\n0\n0 1 0 1\n2 0 0\n1\n";
        for (int n : {25000, second}) {
            text += "0 0 " + std::to_string(n) + "\n";
            for (int k = 0; k < n; ++k)
                text += "0 0.5 1 1 0\n";
        }
        return text;
    };
    ParticleModel m;
    auto ok = NumberStream::fromText(steps(25000));
    readOutputHeader(*ok, m);
    readStepRecord(*ok, m, StepReadMode::Full);
    EXPECT_EQ(m.nelem, 50000);

    // The 50,001st element is found missing room after element 50,000's last
    // item, at the end of line 50,007; the grain counts' error at the third count.
    struct Case {
        const char* name;
        std::string text;
        bool header; // fails in the header, not in the step record
        // The missing room shows before any item of element 50,001 is read, so the error carries
        // the place of the last item read: the angle in column 11 of "0 0.5 1 1 0". Its item
        // number is 11 for the header, 1 for the step, then two grains of 3 + 25,000 * 5.
        std::int64_t line, column, item;
        const char* expected;
        const char* found;
    } cases[] = {
        {"element 50001", steps(25001), false, 50007, 11, 11 + 1 + 2 * (3 + 25000 * 5),
         "an element number", "50001 (beyond the capacity of 50000)"},
        {"50001 grains", "0 0 0\n0\n0 1 0 1\n50000 1 0\n", true, 4, 9, 11, "a grain count",
         "50001 (beyond the capacity of 50000)"},
        {"grain count sum beyond 32 bits", "0 0 0\n0\n0 1 0 1\n2000000000 2000000000 0\n", true, 4,
         23, 11, "grain counts with a 32-bit sum", "4000000000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleModel m2;
        auto bad = NumberStream::fromText(c.text);
        if (auto e = expectReadError([&] {
                readOutputHeader(*bad, m2);
                // Ends only the lambda, so when a header that should fail is accepted, a later
                // error from the step record cannot pass for the expected one.
                ASSERT_FALSE(c.header) << "no error in the header";
                readStepRecord(*bad, m2, StepReadMode::Full);
            })) {
            EXPECT_EQ(e->line(), c.line);
            EXPECT_EQ(e->column(), c.column);
            EXPECT_EQ(e->item(), c.item);
            EXPECT_EQ(e->expected(), c.expected);
            EXPECT_EQ(e->found(), c.found);
        }
        if (!c.header) {
            // The last element that fits was stored before the error was raised.
            EXPECT_EQ(m2.xe[50000], 1.0);
        }
    }
}

// A model and a stream used for one file after another, cleared in between,
// read the next file as fresh ones do: nothing of the first file shows through.
TEST(StepReader, ClearedModelAndRestartedStreamReadAsFreshOnes)
{
    const std::string first = OutputHeader + firstRecord() + secondRecord();
    // Fewer grains and walls, a step not numbered 1: only what this file sets may differ.
    const std::string second = "0 0 0\n0\n0 4 0 3\n1 0 0\n5\n0 0 1\n1 0.25 1.0 1.0 0.0\n";
    ParticleModel reused;
    auto stream = NumberStream::fromText(first, "first.dat");
    readOutputHeader(*stream, reused);
    readStepRecord(*stream, reused, StepReadMode::Full);
    readStepRecord(*stream, reused, StepReadMode::Full);
    // The second file has a single element, so it never overwrites this entry; only clear() can
    // remove it before the comparison of angref.
    reused.angref[3] = 0.5;
    // The item count has to be taken before restart(), after which the stream counts from zero
    // again, as the comparison with the fresh stream requires.
    reused.clear(static_cast<std::size_t>(stream->itemsRead()));
    stream->restart(std::make_unique<MemorySource>(second), "second.dat");

    ParticleModel fresh;
    auto freshStream = NumberStream::fromText(second, "second.dat");
    for (auto* in : {stream.get(), freshStream.get()}) {
        ParticleModel& m = in == stream.get() ? reused : fresh;
        readOutputHeader(*in, m);
        readStepRecord(*in, m, StepReadMode::Full);
        EXPECT_TRUE(in->atEnd());
    }
    EXPECT_EQ(stream->itemsRead(), freshStream->itemsRead());
    EXPECT_EQ(stream->bytesConsumed(), freshStream->bytesConsumed());
    EXPECT_EQ(reused.ng1, fresh.ng1);
    EXPECT_EQ(reused.ngrain, fresh.ngrain);
    EXPECT_EQ(reused.nwall, fresh.nwall);
    // The second file's step is numbered 5, so nothing recounts the elements: the 3 left by the
    // first file would still stand here if clear() had not reset it.
    EXPECT_EQ(reused.nel1, fresh.nel1);
    EXPECT_EQ(reused.nelem, fresh.nelem);
    EXPECT_EQ(reused.istep, fresh.istep);
    EXPECT_EQ(reused.avrad, fresh.avrad);
    EXPECT_EQ(reused.xmin, fresh.xmin);
    EXPECT_EQ(reused.ymax, fresh.ymax);
    EXPECT_EQ(reused.nelg, fresh.nelg);
    EXPECT_EQ(reused.ielong, fresh.ielong);
    EXPECT_EQ(reused.ndiv, fresh.ndiv);
    EXPECT_EQ(reused.rad, fresh.rad);
    EXPECT_EQ(reused.xe, fresh.xe);
    EXPECT_EQ(reused.ye, fresh.ye);
    EXPECT_EQ(reused.ang, fresh.ang);
    EXPECT_EQ(reused.angref, fresh.angref);
    EXPECT_EQ(reused.wallx, fresh.wallx);
    EXPECT_EQ(reused.wally, fresh.wally);
    // An error in the restarted stream names the new file from its first line.
    stream->restart(std::make_unique<MemorySource>("x"), "third.dat");
    if (auto e = expectReadError([&] { stream->nextReal("first"); })) {
        EXPECT_EQ(e->file(), "third.dat");
        EXPECT_EQ(e->line(), 1);
        EXPECT_EQ(e->column(), 1);
        EXPECT_EQ(e->item(), 1);
    }
}

} // namespace
} // namespace granoscope
