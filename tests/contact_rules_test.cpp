// SPDX-License-Identifier: MIT
// The rules of one step's contacts, checked against numbers worked out by hand:
// the width and colour of each force line, the averages when no contact joins
// the rotation average, and a second element number written with a minus sign.

#include "contacts/contact_reader.h"
#include "contacts/force_lines.h"
#include "model/number_stream.h"
#include "render/recording_surface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace granoscope {
namespace {

constexpr Rgb Red = 0xff0000;  // light red: a compressive force
constexpr Rgb Blue = 0x0000ff; // light blue: a tensile one

struct LineCase {
    double fn, avfn, avfn0;
    float ratio;
    int width;
    Rgb colour;
};

void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << "fn " << c.fn << ", avfn " << c.avfn << ", avfn0 " << c.avfn0 << ", ratio " << c.ratio;
}

class ForceLineStyleTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ForceLineStyleTest, WidthAndColourFollowTheForce)
{
    const LineCase& c = GetParam();
    const ForceLineStyle st = forceLineStyle(c.fn, c.avfn, c.avfn0, c.ratio);
    EXPECT_EQ(st.width, c.width);
    EXPECT_EQ(st.colour, c.colour);
}

// With avfn0 = 10 and ratio 1 the width is floor(fn / 10), a width 0 drawn as 1,
// a negative one drawn blue at its size: 25 -> 2, 5 -> 0 -> 1, -3 -> -1, -25 -> -3.
// Without a step-1 mean (avfn0 = 0) every line is red, 2 wide when stronger than
// ratio x avfn (strictly) and 1 wide otherwise, whatever its sign.
INSTANTIATE_TEST_SUITE_P(
    Table, ForceLineStyleTest,
    ::testing::Values(LineCase{25, 7, 10, 1, 2, Red}, LineCase{5, 7, 10, 1, 1, Red},
                      LineCase{-3, 7, 10, 1, 1, Blue}, LineCase{-25, 7, 10, 1, 3, Blue},
                      // ratio scales fn / avfn0 before the floor: 2 x 25 / 10 = 5
                      LineCase{25, 7, 10, 2, 5, Red},
                      // avfn0 = 0: compared with ratio x avfn = 2
                      LineCase{3, 2, 0, 1, 2, Red}, LineCase{2, 2, 0, 1, 1, Red},
                      LineCase{-5, 2, 0, 1, 1, Red}, LineCase{3, 2, 0, 1.5f, 1, Red},
                      LineCase{3.5, 2, 0, 1.5f, 2, Red}));

// The same table through the drawing of a step's contacts: one line per contact,
// through its point along its direction, avrad to each side.
TEST(ForceLines, EachContactIsOneLineOfItsWidthAndColour)
{
    ContactState c;
    c.ratio = 1.0f;
    c.avfn0 = 10;
    c.avfn = 0.5; // (25 + 5 - 3 - 25) / 4
    const double forces[] = {25, 5, -3, -25};
    c.ncont = 4;
    for (int i = 1; i <= 4; ++i) {
        c.xc[i] = i;
        c.yc[i] = 2;
        c.angc[i] = i == 2 ? ProgramPi / 2 : 0; // the second stands upright
        c.fn[i] = forces[i - 1];
    }
    RecordingSurface s;
    DrawPoints p;
    drawForceLines(s, c, 0.5, p);

    ASSERT_EQ(s.lines.size(), 4u);
    const int widths[] = {2, 1, 1, 3};
    const Rgb colours[] = {Red, Red, Blue, Blue};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(s.lines[i].width, widths[i]);
        EXPECT_EQ(s.lines[i].colour, colours[i]);
    }
    // Contact 1 lies along x: from (0.5, 2) to (1.5, 2).
    EXPECT_FLOAT_EQ(s.lines[0].x1, 0.5f);
    EXPECT_FLOAT_EQ(s.lines[0].x2, 1.5f);
    EXPECT_FLOAT_EQ(s.lines[0].y1, 2.0f);
    // Contact 2 stands upright at x = 2: from (2, 1.5) to (2, 2.5).
    EXPECT_NEAR(s.lines[1].x1, 2.0, 1e-6);
    EXPECT_FLOAT_EQ(s.lines[1].y1, 1.5f);
    EXPECT_FLOAT_EQ(s.lines[1].y2, 2.5f);
    // The pen is back to 1 after the network.
    EXPECT_EQ(s.drawWidth(), 1);
}

// ---- averages of one step ----------------------------------------------------------

// Elements 1 to 4, each turned from its reference angle by the given amount.
ParticleModel turnedElements(std::vector<double> turns)
{
    ParticleModel m;
    m.nelem = static_cast<int>(turns.size());
    for (int e = 1; e <= m.nelem; ++e) {
        m.angref[e] = 0.25;
        m.ang[e] = 0.25 + turns[e - 1];
    }
    return m;
}

ContactStepResult readStep(const std::string& stepLine, const std::string& records, ContactState& c,
                           const ParticleModel& m)
{
    auto steps = NumberStream::fromText(stepLine, "cont2.dat");
    auto recs = NumberStream::fromText(records, "cont.dat");
    return readContactStep(*steps, *recs, 1, c, m);
}

// No contact joins the rotation average: avrot is 0 although the elements have
// turned, and avfn is still the mean of every contact, not of the first ncon1.
TEST(ContactAverages, NoRotationContactsGiveZeroRotationAndTheMeanOfAllForces)
{
    const ParticleModel m = turnedElements({0.0, 0.5, 0.125, 0.0});
    ContactState c;
    ASSERT_EQ(readStep("1 0 2\n", "1 2 2.5 2.0 0.0 -4.0 0\n2 3 4.2 3.5 0.9 -2.0 0\n", c, m),
              ContactStepResult::Read);
    EXPECT_EQ(c.ncon1, 0);
    EXPECT_EQ(c.ncont, 2);
    EXPECT_EQ(c.avfn, 3.0); // (4 + 2) / 2
    EXPECT_EQ(c.avrot, 0.0);
    EXPECT_EQ(averagesLine(c.avfn, c.avrot), msg::averages("3", "0"));

    // The same records with ncon1 = 1: only contact 1 joins, |0.5 - 0| = 0.5.
    ContactState d;
    readStep("1 1 1\n", "1 2 2.5 2.0 0.0 -4.0 0\n2 3 4.2 3.5 0.9 -2.0 0\n", d, m);
    EXPECT_EQ(d.avfn, 3.0);
    EXPECT_EQ(d.avrot, 0.5);
}

// A second element number with a minus sign stands for its absolute value, in
// the rotation average and in the strong-contact marks.
TEST(ContactAverages, NegativeSecondElementCountsAsItsAbsoluteValue)
{
    // Element 1 turned by 0.125, element 3 by 0.75; element 2 not at all.
    const ParticleModel m = turnedElements({0.125, 0.0, 0.75, 0.0});
    ContactState c;
    readStep("1 1 1\n", "1 -3 2.5 2.0 0.0 -6.0 0\n2 4 4.2 3.5 0.9 -2.0 0\n", c, m);
    EXPECT_EQ(c.iec[1][1], -3); // kept as written
    EXPECT_EQ(c.avrot, 0.625);  // |0.75 - 0.125|, element 3 against element 1
    EXPECT_EQ(c.avfn, 4.0);

    // Strong: 6 > 1 x 4 marks elements 1 and 3; 2 is not strong.
    markStrongContacts(c, 4);
    EXPECT_EQ(c.isel[1], -1);
    EXPECT_EQ(c.isel[2], 0);
    EXPECT_EQ(c.isel[3], -1);
    EXPECT_EQ(c.isel[4], 0);
}

} // namespace
} // namespace granoscope
