// SPDX-License-Identifier: MIT
// The input file reader: header variants, numbering of grains and elements,
// the segment rule, the extent and the capacities.

#include "expect_read_error.h"
#include "model/model_readers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace granoscope {
namespace {

using testing::expectReadError;

// Feeds small text files, built in memory, through readInputFile and checks the model it fills,
// the lines it logs, the number of items it consumes and the position and wording of its errors.
// Each test joins a header to a body made by the string builders below, passes the text and a
// ParticleModel to readText, and compares the result with values worked out by hand. Item counts
// are written as sums over the parts of the file, so a change to a builder's layout must be
// carried into those sums. The model belongs to the test, so a test can read into it twice or
// inspect it after a failed read.
struct ReadResult {
    InputKind kind;
    std::vector<std::string> log;
    std::int64_t items;
};

// Reads the text under the fixed name input.dat, which the error tests expect back in their
// messages. A read error passes straight through to the caller: no ReadResult is returned then,
// but m keeps whatever was stored before the failure.
ReadResult readText(const std::string& text, ParticleModel& m)
{
    ReadResult r{};
    auto in = NumberStream::fromText(text, "input.dat");
    r.kind = readInputFile(*in, m, [&](const std::string& line) { r.log.push_back(line); });
    // Taken after the read, so it shows where the reader stopped and catches items skipped or read
    // in excess even when the model looks right.
    r.items = in->itemsRead();
    return r;
}

// Everything after the header of the small example packing: two kind-1 grains
// (two discs, one disc), one kind-3 grain (one segment). `extras` is put after
// the G1 group of every kind-1 grain.
std::string exampleBody(const std::string& extras = "")
{
    // The body opens with one property record of six numbers, the box 0..10 by 0..8 and the grain
    // counts 2, 0, 1. The third number of a grain's first line is its element count. A disc is
    // written as two numbers and then three, a segment as three and then two, so either takes five
    // items.
    return "1\n"
           "1 2 3 4 5 6\n"
           "0.0 10.0 0.0 8.0 0\n"
           "2 0 1\n"
           "1 0 2\n" +
           extras +
           "0 0 0\n"
           "1 0.5\n"
           "2.0 2.0 0.0\n"
           "2 0.5\n"
           "3.0 2.0 0.0\n"
           "2 0 1\n" +
           extras +
           "0 0 0\n"
           "3 1.0\n"
           "6.0 5.0 0.5\n"
           "3 0 1\n"
           "0 0 0\n"
           "4 0.0 0.0\n"
           "10.0 0.0\n";
}
// Property count, one record, box line and grain counts, then for each grain two groups of three
// and five items per element: 53 in all. Extras are not included; a test that passes them adds
// their items itself.
constexpr int ExampleBodyItems = 1 + 6 + 5 + 3 + (3 + 3 + 5 * 2) + (3 + 3 + 5) + (3 + 3 + 5);

// Shared by several tests because the header variants must all lead to this same model, extras or
// not.
void expectExamplePacking(const ParticleModel& m)
{
    EXPECT_EQ(m.ng1, 2);
    EXPECT_EQ(m.ng2, 0);
    EXPECT_EQ(m.ng3, 1);
    EXPECT_EQ(m.ngrain, 3);
    EXPECT_EQ(m.nelg[1], 2);
    EXPECT_EQ(m.nelg[2], 1);
    EXPECT_EQ(m.nelg[3], 1);
    EXPECT_EQ(m.nel1, 3);
    EXPECT_EQ(m.nel2, 0);
    EXPECT_EQ(m.nel3, 1);
    EXPECT_EQ(m.nelem, 4);

    // Elements are numbered from 1, so index 0 only pads these tables. Element 4 is the segment
    // from (0,0) to (10,0), stored by its midpoint (5,0), half length 5 and angle 0.
    const double rad[] = {0, 0.5, 0.5, 1.0, 5.0};
    const double xe[] = {0, 2.0, 3.0, 6.0, 5.0};
    const double ye[] = {0, 2.0, 2.0, 5.0, 0.0};
    const double ang[] = {0, 0.0, 0.0, 0.5, 0.0};
    for (int e = 1; e <= 4; ++e) {
        SCOPED_TRACE(e);
        EXPECT_EQ(m.rad[e], rad[e]);
        EXPECT_EQ(m.xe[e], xe[e]);
        EXPECT_EQ(m.ye[e], ye[e]);
        EXPECT_EQ(m.ang[e], ang[e]);
        EXPECT_EQ(m.ndiv[e], 20);
    }
    // The slots on either side of elements 1 to 4 must stay zero, which catches numbering that is
    // off by one.
    EXPECT_EQ(m.rad[0], 0.0);
    EXPECT_EQ(m.ndiv[5], 0);

    // The segment counts as a circle of radius 5 around (5,0), so it pulls ymin from 0 down to -5.
    // Its x range 0..10 and its top at 5 already lie inside the box.
    EXPECT_EQ(m.xmin, 0.0);
    EXPECT_EQ(m.xmax, 10.0);
    EXPECT_EQ(m.ymin, -5.0);
    EXPECT_EQ(m.ymax, 8.0);

    EXPECT_EQ(m.nwall, 4);
    // Left, right, bottom, top: start point in column 1, end point in column 2.
    const double wx[5][2] = {{0, 0}, {0, 0}, {10, 10}, {0, 10}, {0, 10}};
    // Walls follow the box given in the file, not the widened extent: the bottom wall stays at y =
    // 0 although ymin is -5.
    const double wy[5][2] = {{0, 0}, {0, 8}, {0, 8}, {0, 0}, {8, 8}};
    for (int w = 1; w <= 4; ++w) {
        SCOPED_TRACE(w);
        EXPECT_EQ(m.wallx[w][1], wx[w][0]);
        EXPECT_EQ(m.wallx[w][2], wx[w][1]);
        EXPECT_EQ(m.wally[w][1], wy[w][0]);
        EXPECT_EQ(m.wally[w][2], wy[w][1]);
    }
}

TEST(InputReader, SmallExamplePacking)
{
    ParticleModel m;
    const auto r = readText("1 0 0\n0.0 0 0\n" + exampleBody(), m);
    EXPECT_EQ(r.kind, InputKind::Packing);
    EXPECT_EQ(r.log, std::vector<std::string>{"mode1=1,mode2=0,mode3=0"});
    EXPECT_EQ(r.items, 6 + ExampleBodyItems);
    expectExamplePacking(m);
}

TEST(InputReader, HeaderVariants)
{
    const std::string old23(msg::OldWithoutMode23);
    const std::string old3(msg::OldWithoutMode3);
    const std::string kind1Extras = "7 7 7\n7 7\n";
    // Three numbers follow the accepted modes. A second number other than 0 or 1 is not taken as
    // mode2 and already counts as the first of those three, giving a header of 4 items; a third
    // number such as 3, 3.5 or 0.5 is likewise refused as mode3, giving 5. Refused modes are
    // logged as 0, after the message about the old format.
    struct Case {
        const char* header;
        bool extras; // kind-1 grains carry G2 and G3
        int headerItems;
        std::vector<std::string> log;
    } cases[] = {
        {"1 0 0 0.0 0 0\n", false, 6, {"mode1=1,mode2=0,mode3=0"}},
        {"1, 0.0, 0.0, 0, 0, 0\n", false, 6, {"mode1=1,mode2=0,mode3=0"}},
        {"1 0 2 0 0 0\n", false, 6, {"mode1=1,mode2=0,mode3=2"}},
        {"1 1 0 0 0 0\n", true, 6, {"mode1=1,mode2=1,mode3=0"}},
        {"2.5 1 1 0 0 0\n", true, 6, {"mode1=2.5,mode2=1,mode3=1"}},
        {"1, 0.25, 3, 7\n", false, 4, {old23, "mode1=1,mode2=0,mode3=0"}},
        {"1 2 0 7\n", false, 4, {old23, "mode1=1,mode2=0,mode3=0"}},
        {"-1 -1 0 7\n", false, 4, {old23, "mode1=-1,mode2=0,mode3=0"}},
        {"1, 1, 3.5, 7, 9\n", true, 5, {old3, "mode1=1,mode2=1,mode3=0"}},
        {"1 0 3 7 9\n", false, 5, {old3, "mode1=1,mode2=0,mode3=0"}},
        {"1 0 0.5 7 9\n", false, 5, {old3, "mode1=1,mode2=0,mode3=0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        ParticleModel m;
        const auto r = readText(c.header + exampleBody(c.extras ? kind1Extras : ""), m);
        EXPECT_EQ(r.kind, InputKind::Packing);
        EXPECT_EQ(r.log, c.log);
        // Extras add a group of three and a group of two to each of the two kind-1 grains, hence 2
        // * 5. The kind-3 grain carries none, even when mode2 is 1.
        EXPECT_EQ(r.items, c.headerItems + ExampleBodyItems + (c.extras ? 2 * 5 : 0));
        expectExamplePacking(m);
    }
}

TEST(InputReader, RandomGenerationFileLeavesTheModelAlone)
{
    for (const char* header : {"0 5 7\n", "0.0, 1, 1\n", "0 0 0\n"}) {
        SCOPED_TRACE(header);
        ParticleModel m;
        // Fills the model first, so that the second read would show up if it cleared or overwrote
        // anything. A zero as the first number selects random generation, and the packing text
        // after the three header numbers must be left unread.
        readText("1 0 0 0 0 0\n" + exampleBody(), m);
        const auto r = readText(header + exampleBody(), m);
        EXPECT_EQ(r.kind, InputKind::RandomGeneration);
        EXPECT_EQ(r.log, std::vector<std::string>{std::string(msg::RandomGeneration)});
        EXPECT_EQ(r.items, 3);
        expectExamplePacking(m);
    }
    // Only the three numbers are needed: nothing more is read.
    ParticleModel m;
    EXPECT_EQ(readText("0 1 1", m).kind, InputKind::RandomGeneration);
    EXPECT_EQ(m.nwall, 0);
}

TEST(InputReader, SegmentRule)
{
    const double pi = 3.14159265358979323846;
    // Most segments appear with their ends in both orders, since the result must not depend on
    // direction. For (-3,1) to (3,9) the differences are 6 and 8, so the length is 10, rad is 5,
    // the midpoint is (0,5) and the angle is atan(8/6).
    struct Case {
        double x1, y1, x2, y2;
        double xe, ye, rad, ang;
    } cases[] = {
        {1, 0, 1, 2, 1, 1, 1, 1.570796325},
        {1, 2, 1, 0, 1, 1, 1, 1.570796325},
        {0, 0, 2, 2, 1, 1, std::sqrt(2.0), pi / 4},
        {2, 2, 0, 0, 1, 1, std::sqrt(2.0), pi / 4},
        {0, 2, 2, 0, 1, 1, std::sqrt(2.0), -pi / 4},
        {0, 0, 10, 0, 5, 0, 5, 0},
        {10, 0, 0, 0, 5, 0, 5, 0},
        {-3, 1, 3, 9, 0, 5, 5, std::atan(8.0 / 6.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2);
        const SegmentGeometry s = segmentFromEnds(c.x1, c.y1, c.x2, c.y2);
        EXPECT_DOUBLE_EQ(s.xe, c.xe);
        EXPECT_DOUBLE_EQ(s.ye, c.ye);
        EXPECT_DOUBLE_EQ(s.rad, c.rad);
        EXPECT_DOUBLE_EQ(s.ang, c.ang);

        // The reader applies the same rule to a kind-2 element.
        ParticleModel m;
        char element[160];
        // Seventeen significant digits bring a double back unchanged from text, which is what
        // allows the exact comparisons with s below.
        std::snprintf(element, sizeof element, "9 %.17g %.17g\n%.17g %.17g\n", c.x1, c.y1, c.x2,
                      c.y2);
        readText(std::string("1 0 0 0 0 0\n0\n-20 20 -20 20 0\n0 1 0\n0 0 1\n0 0 0\n") + element,
                 m);
        EXPECT_EQ(m.nel1, 0);
        EXPECT_EQ(m.nel2, 1);
        EXPECT_EQ(m.xe[1], s.xe);
        EXPECT_EQ(m.ye[1], s.ye);
        EXPECT_EQ(m.rad[1], s.rad);
        EXPECT_EQ(m.ang[1], s.ang);
    }
    // Exactly the program's own half pi, not the full-precision value.
    EXPECT_EQ(segmentFromEnds(1, 0, 1, 2).ang, 1.570796325);
}

// One grain record: G1, G4 and its elements, discs or segments.
std::string grain(int nelg, bool disc, double x0 = 1.0)
{
    // A zero or negative count is written as it stands and followed by no elements. The grain
    // therefore takes 6 items plus 5 for each element, on two lines plus two for each element.
    std::string s = "0 0 " + std::to_string(nelg) + "\n0 0 0\n";
    for (int k = 0; k < nelg; ++k) {
        const std::string x = std::to_string(x0 + k);
        // The segment runs upwards from (x,0) to (x,1), so its midpoint has the same x as the disc
        // would have and its half length equals the disc's radius 0.5. Tests can thus check both
        // shapes with the same numbers.
        s += disc ? "0 0.5\n" + x + " 1.0 0.25\n" : "0 " + x + " 0\n" + x + " 1\n";
    }
    return s;
}

std::string packing(int ng1, int ng2, int ng3, const std::string& grains)
{
    // Four lines and 15 items come before the grains: 6 of header, a property count of zero, 5 for
    // the box and 3 grain counts. The caller must pass the grains in the order kind 1, kind 2,
    // kind 3, matching the counts.
    return "1 0 0 0 0 0\n0\n0 10 0 10 0\n" + std::to_string(ng1) + " " + std::to_string(ng2) + " " +
           std::to_string(ng3) + "\n" + grains;
}

TEST(InputReader, ElementsAreNumberedAcrossGrainsAndKinds)
{
    ParticleModel m;
    // The start values 1, 11 and 21 make each x tell which grain and which place in it an element
    // came from, so a wrong order shows at once.
    readText(packing(2, 1, 0, grain(3, true, 1) + grain(2, true, 11) + grain(4, false, 21)), m);
    EXPECT_EQ(m.ngrain, 3);
    EXPECT_EQ(m.nel1, 5);
    EXPECT_EQ(m.nel2, 4);
    EXPECT_EQ(m.nel3, 0);
    EXPECT_EQ(m.nelem, 9);
    const double firstX[] = {1, 2, 3, 11, 12, 21, 22, 23, 24};
    for (int e = 1; e <= 9; ++e) {
        SCOPED_TRACE(e);
        EXPECT_EQ(m.xe[e], firstX[e - 1]);
        EXPECT_EQ(m.rad[e], 0.5);
    }

    // The same model object then reads a file with segment grains of kind 3 only.
    readText(packing(0, 0, 2, grain(1, false, 3) + grain(2, false, 5)), m);
    EXPECT_EQ(m.ngrain, 2);
    EXPECT_EQ(m.nel1, 0);
    EXPECT_EQ(m.nel2, 0);
    EXPECT_EQ(m.nel3, 3);
    EXPECT_EQ(m.nelem, 3);

    // And kind 2 only: every element is a segment.
    readText(packing(0, 1, 0, grain(2, false, 3)), m);
    EXPECT_EQ(m.nel1, 0);
    EXPECT_EQ(m.nel2, 2);
    EXPECT_EQ(m.nel3, 0);
    EXPECT_EQ(m.nelem, 2);
}

TEST(InputReader, GrainsWithoutElementsHaveNoRecords)
{
    ParticleModel m;
    const auto r = readText(
        packing(3, 0, 1, grain(0, true) + grain(1, true, 4) + grain(-2, true) + grain(1, false, 7)),
        m);
    // Four grains of six items and two elements of five. The grain with count -2 contributes its
    // six items and nothing else.
    EXPECT_EQ(r.items, 6 + 1 + 5 + 3 + 4 * 6 + 2 * 5);
    EXPECT_EQ(m.nelg[1], 0);
    // The negative count is stored unchanged but must not lower the totals, and empty grains use
    // up no element numbers: the two elements become 1 and 2.
    EXPECT_EQ(m.nelg[3], -2);
    EXPECT_EQ(m.nel1, 1);
    EXPECT_EQ(m.nel3, 1);
    EXPECT_EQ(m.nelem, 2);
    EXPECT_EQ(m.xe[1], 4.0);
    EXPECT_EQ(m.xe[2], 7.0);

    // The last kind-1 grain empty: the count still closes at that grain.
    readText(packing(2, 1, 0, grain(2, true) + grain(0, true) + grain(3, false)), m);
    EXPECT_EQ(m.nel1, 2);
    EXPECT_EQ(m.nel2, 3);
    EXPECT_EQ(m.nelem, 5);
}

TEST(InputReader, ExtentWidensAroundEveryElement)
{
    ParticleModel m;
    // A disc of radius 1 at (10,0) in a box of 0..5 by 0..5 reaches 9..11 in x and -1..1 in y.
    // Only xmax and ymin move, because the extent never shrinks to fit the elements.
    readText("1 0 0 0 0 0\n0\n0 5 0 5 0\n1 0 0\n0 0 1\n0 0 0\n0 1\n10 0 0\n", m);
    EXPECT_EQ(m.xmin, 0.0);
    EXPECT_EQ(m.xmax, 11.0);
    EXPECT_EQ(m.ymin, -1.0);
    EXPECT_EQ(m.ymax, 5.0);
}

// ng1 grains of kind 1 whose element counts are `counts`, each element a disc.
std::string manyDiscs(const std::vector<int>& counts)
{
    std::string grains;
    for (int n : counts) {
        grains += "0 0 " + std::to_string(n) + "\n0 0 0\n";
        for (int k = 0; k < n; ++k)
            grains += "0 0.5\n1 2 0\n";
    }
    return packing(static_cast<int>(counts.size()), 0, 0, grains);
}

TEST(InputReader, ElementCapacity)
{
    ParticleModel m;
    // The elements are split over two grains because a single count above 32767 is refused before
    // the element capacity comes into play.
    EXPECT_NO_THROW(readText(manyDiscs({25000, 25000}), m));
    EXPECT_EQ(m.nelem, ParticleModel::MaxElement);
    EXPECT_EQ(m.nel1, 50000);

    // Element 50,001 finds no room after element 50,000's last item, which
    // ends line 100,008 (two lines an element, two a grain, four of header).
    ParticleModel m2;
    if (auto e = expectReadError([&] { readText(manyDiscs({25000, 25001}), m2); })) {
        EXPECT_EQ(e->line(), 4 + 2 + 2 * 25000 + 2 + 2 * 25000);
        // The position is that of the last item read, the third number of the line "1 2 0", since
        // the element that does not fit has not been read yet.
        EXPECT_EQ(e->column(), 5);
        EXPECT_EQ(e->item(), 6 + 1 + 5 + 3 + 2 * (3 + 3) + 50000 * 5);
        EXPECT_EQ(e->expected(), "an element number");
        EXPECT_EQ(e->found(), "50001 (beyond the capacity of 50000)");
    }
    // Elements read before the failure stay in the model, up to the last one that fits.
    EXPECT_EQ(m2.xe[50000], 1.0);
    EXPECT_EQ(m2.rad[50000], 0.5);
}

TEST(InputReader, GrainCapacity)
{
    ParticleModel m;
    EXPECT_NO_THROW(readText(manyDiscs(std::vector<int>(50000, 0)), m));
    EXPECT_EQ(m.ngrain, 50000);
    // The error points at the third count, on line 4.
    struct Case {
        // The limit applies to the sum of the three counts: 30000 + 10000 + 10001 is 50001. The
        // second text has no grains at all, so it also shows that the check comes before the first
        // grain is read.
        std::string text;
        std::int64_t column;
    } cases[] = {
        {manyDiscs(std::vector<int>(50001, 0)), 9},
        {packing(30000, 10000, 10001, ""), 13},
    };
    for (const auto& c : cases) {
        if (auto e = expectReadError([&] { readText(c.text, m); })) {
            EXPECT_EQ(e->line(), 4);
            EXPECT_EQ(e->column(), c.column);
            EXPECT_EQ(e->item(), 6 + 1 + 5 + 3);
            EXPECT_EQ(e->found(), "50001 (beyond the capacity of 50000)");
        }
    }
}

TEST(InputReader, ElementCountOutsideSixteenBitsFails)
{
    // The first two lie one step outside the range -32768..32767. All three are reported at the
    // count itself, the third number of the grain's first line, before the rest of the grain is
    // read.
    for (const char* nelg : {"32768", "-32769", "1e6"}) {
        SCOPED_TRACE(nelg);
        ParticleModel m;
        if (auto e = expectReadError(
                [&] { readText(packing(1, 0, 0, std::string("5 6 ") + nelg + "\n0 0 0\n"), m); })) {
            EXPECT_EQ(e->item(), 6 + 1 + 5 + 3 + 3);
            EXPECT_EQ(e->line(), 5);
            EXPECT_EQ(e->column(), 5);
        }
    }
}

// Grains have no elements, so only their number matters. With mode2 equal to 1 a grain takes 11
// items on four lines, otherwise 6 items on two.
std::string kind1WithExtras(int ng1, int mode2)
{
    std::string text = "1 " + std::to_string(mode2) + " 0 0 0 0\n0\n0 10 0 10 0\n" +
                       std::to_string(ng1) + " 0 0\n";
    for (int g = 1; g <= ng1; ++g)
        text += mode2 == 1 ? "0 0 0\n1 2 3\n4 5\n0 0 0\n" : "0 0 0\n0 0 0\n";
    return text;
}

TEST(InputReader, KindOneGrainNumberLimitWithExtras)
{
    ParticleModel m;
    EXPECT_NO_THROW(readText(kind1WithExtras(11000, 1), m));
    EXPECT_EQ(m.ngrain, 11000);
    // One grain more is accepted when mode2 is 0, so the limit of 11000 belongs to the extras and
    // not to kind-1 grains as such.
    EXPECT_NO_THROW(readText(kind1WithExtras(11001, 0), m));
    if (auto e = expectReadError([&] { readText(kind1WithExtras(11001, 1), m); })) {
        // Fails after grain 11001's G1 group, before its extras.
        EXPECT_EQ(e->item(), 6 + 1 + 5 + 3 + 11000 * 11 + 3);
        EXPECT_EQ(e->line(), 4 + 11000 * 4 + 1);
        EXPECT_EQ(e->column(), 5);
        EXPECT_EQ(e->found(), "11001");
    }
}

TEST(InputReader, ReadingErrors)
{
    const std::string full = "1 0 0 0 0 0\n" + exampleBody();
    struct Case {
        const char* name;
        std::string text;
        std::int64_t item, line, column;
        const char* found;
    } cases[] = {
        {"ends inside the last element", full.substr(0, full.size() - 5), 6 + ExampleBodyItems, 19,
         5, "end of file"},
        {"empty file", "", 1, 1, 1, "end of file"},
        {"ends in the header", "1 0", 3, 1, 4, "end of file"},
        {"word instead of the radius", "1 0 0 0 0 0\n0\n0 1 0 1 0\n1 0 0\n0 0 1\n0 0 0\n0 r\n",
         6 + 1 + 5 + 3 + 3 + 3 + 2, 7, 3, "\"r\""},
        {"bad number of property records", "1 0 0 0 0 0\nx\n", 7, 2, 1, "\"x\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleModel m;
        if (auto e = expectReadError([&] { readText(c.text, m); })) {
            EXPECT_EQ(e->item(), c.item);
            EXPECT_EQ(e->line(), c.line);
            EXPECT_EQ(e->column(), c.column);
            EXPECT_EQ(e->found(), c.found);
            EXPECT_EQ(e->file(), "input.dat");
        }
    }
    // The whole text a developer reads, once.
    ParticleModel m;
    if (auto e = expectReadError([&] { readText("1 0 0 0 0 0\nx\n", m); })) {
        EXPECT_STREQ(
            e->what(),
            "input.dat:2:1: item 7: expected number for number of property records, found \"x\"");
    }
}

TEST(InputReader, ModeMessageUsesShortestDecimals)
{
    // Whole values carry no decimal point, 0.1 is not spelled out to full precision, and a large
    // value switches to exponent form.
    EXPECT_EQ(modeMessage(1, 0, 0), "mode1=1,mode2=0,mode3=0");
    EXPECT_EQ(modeMessage(2.5, 1, 2), "mode1=2.5,mode2=1,mode3=2");
    EXPECT_EQ(modeMessage(0.1, -3, 1e20), "mode1=0.1,mode2=-3,mode3=1e+20");
}

} // namespace
} // namespace granoscope
