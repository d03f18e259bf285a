// SPDX-License-Identifier: MIT
// The scene as a list of lines, numbers and fills: full circles, grain
// outlines, segments, periodic copies, rotation bars and angle unwrapping.

#include "render/recording_surface.h"
#include "render/scene_renderer.h"
#include "simd/cpu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace granoscope {
namespace {

constexpr double D = 2 * 3.14159265 / 20; // the step between chord directions

struct Element {
    double x, y, r, a = 0;
};

// Grains are added kind-1 first, then segment grains (kind 2), as the files order them.
class SceneTest : public ::testing::Test {
  protected:
    void addDiscGrain(const std::vector<Element>& discs)
    {
        ASSERT_EQ(m.ng2, 0) << "disc grains come first";
        const int g = ++m.ngrain;
        ++m.ng1;
        m.nelg[g] = static_cast<std::int16_t>(discs.size());
        for (const Element& d : discs)
            put(d);
        m.nel1 = m.nelem;
    }
    void addSegmentGrain(const std::vector<Element>& segments)
    {
        const int g = ++m.ngrain;
        ++m.ng2;
        m.nelg[g] = static_cast<std::int16_t>(segments.size());
        for (const Element& s : segments)
            put(s);
        m.nel2 = m.nelem - m.nel1;
    }
    void draw() { drawScene(s, m, o, p); }

    // The surface's window maps x 0..4 and y 4..0 onto 10 x 10 pixels, so that
    // model points at whole and half units land on pixel halves.
    void SetUp() override
    {
        s.setWindow({0, 4, 4, -4});
        o.sw0 = o.sh0 = 10;
    }

    ParticleModel m;
    SceneOptions o;
    DrawPoints p;
    RecordingSurface s;

  private:
    void put(const Element& e)
    {
        const int i = ++m.nelem;
        m.xe[i] = e.x;
        m.ye[i] = e.y;
        m.rad[i] = e.r;
        m.ang[i] = e.a;
        m.ndiv[i] = 20;
    }
};

void expectPoint(float x, float y, double wantX, double wantY, double tol = 2e-6)
{
    EXPECT_NEAR(x, wantX, tol);
    EXPECT_NEAR(y, wantY, tol);
}

bool isMove(const RecordingSurface::Line& l)
{
    return l.x1 == l.x2 && l.y1 == l.y2;
}

// A single disc's outline about its centre with nd divisions: nd - 1 far
// lines from lines[0], then nd - 1 near lines, through directions 1, 1, 2, ...
void expectCentredOutline(const std::vector<RecordingSurface::Line>& lines, double cx, double cy,
                          double r, int nd, double step)
{
    ASSERT_GE(lines.size(), 2 * static_cast<std::size_t>(nd - 1));
    for (int k = 2; k <= nd; ++k) {
        SCOPED_TRACE(k);
        const int from = k == 2 ? 1 : k - 2, to = k - 1;
        const auto& far = lines[static_cast<std::size_t>(k - 2)];
        const auto& near = lines[static_cast<std::size_t>(nd - 1 + k - 2)];
        expectPoint(far.x1, far.y1, cx + r * std::cos(from * step), cy + r * std::sin(from * step));
        expectPoint(far.x2, far.y2, cx + r * std::cos(to * step), cy + r * std::sin(to * step));
        expectPoint(near.x1, near.y1, cx - r * std::cos(from * step),
                    cy - r * std::sin(from * step));
        expectPoint(near.x2, near.y2, cx - r * std::cos(to * step), cy - r * std::sin(to * step));
        EXPECT_EQ(far.colour, 0u);
        EXPECT_EQ(far.width, 1);
    }
}

TEST_F(SceneTest, OneDiscGrainInCombinedView)
{
    const double cx = 1, cy = 1, r = 0.5;
    addDiscGrain({{cx, cy, r, 0.3}});
    o.grainNumbers = true;
    draw();

    // 19 far lines, then 19 near lines, then the move to the centre for the number.
    ASSERT_EQ(s.lines.size(), 39u);
    expectCentredOutline(s.lines, cx, cy, r, 20, D);
    EXPECT_TRUE(isMove(s.lines[0]));

    // Together the end points visit every multiple of 18 degrees on the circle.
    for (int j = 0; j < 20; ++j) {
        const double wx = cx + r * std::cos(j * M_PI / 10), wy = cy + r * std::sin(j * M_PI / 10);
        bool found = false;
        for (std::size_t l = 0; l < 38; ++l)
            found = found ||
                    (std::fabs(s.lines[l].x2 - wx) < 1e-6 && std::fabs(s.lines[l].y2 - wy) < 1e-6);
        EXPECT_TRUE(found) << "direction " << j * 18;
    }

    EXPECT_TRUE(isMove(s.lines[38]));
    expectPoint(s.lines[38].x2, s.lines[38].y2, cx, cy, 0);
    ASSERT_EQ(s.prints.size(), 1u);
    EXPECT_EQ(s.prints[0].number, 1);
    expectPoint(s.prints[0].x, s.prints[0].y, cx, cy, 0);
    EXPECT_EQ(s.fontSize, 9);

    // Pixel (2.5, 7.5): halves go to the even neighbour.
    ASSERT_EQ(s.fills.size(), 1u);
    EXPECT_EQ(s.fills[0].x, 2);
    EXPECT_EQ(s.fills[0].y, 8);
    EXPECT_EQ(s.fills[0].colour, RGB(255, 230, 128));
    EXPECT_EQ(s.fills[0].border, RGB(0, 0, 0));
}

TEST_F(SceneTest, OneDiscGrainWithAnOddNumberOfDivisions)
{
    // Corners are worked out two directions at a time: an odd count leaves one over.
    const double cx = 1.25, cy = 2, r = 0.75;
    addDiscGrain({{cx, cy, r, 0}});
    m.ndiv[1] = 7;
    draw();
    ASSERT_EQ(s.lines.size(), 12u); // 6 far lines, then 6 near lines
    expectCentredOutline(s.lines, cx, cy, r, 7, 2 * M_PI / 7);
}

TEST_F(SceneTest, FillAndNumbersFollowTheirOptions)
{
    addDiscGrain({{1, 1, 0.5}});
    o.grainNumbers = false;
    o.icolor = 0;
    draw();
    EXPECT_EQ(s.lines.size(), 38u);
    EXPECT_TRUE(s.prints.empty());
    EXPECT_TRUE(s.fills.empty());

    // Halves rounded the other way: pixel (3.5, 6.5) -> (4, 6).
    s.reset();
    o.sw0 = o.sh0 = 16;
    m.xe[1] = 0.875;
    m.ye[1] = 2.375;
    o.icolor = 1;
    draw();
    ASSERT_EQ(s.fills.size(), 1u);
    EXPECT_EQ(s.fills[0].x, 4);
    EXPECT_EQ(s.fills[0].y, 6);
}

TEST_F(SceneTest, TwoDiscGrainOutline)
{
    // Two unit discs side by side: centre (1, 0); in direction t the far
    // distance is 2|cos t| and the near one -2|cos t|.
    addDiscGrain({{0, 0, 1}, {2, 0, 1}});
    o.grainNumbers = true;
    draw();
    ASSERT_EQ(s.lines.size(), 39u);
    // Line k of the far polyline, then line k of the near one.
    const auto far = [&](std::size_t k) { return s.lines[k]; };
    const auto near = [&](std::size_t k) { return s.lines[19 + k]; };
    // Direction 18 degrees: cos^2 18 = 0.9045085, 2 cos 18 sin 18 = sin 36 = 0.5877853.
    expectPoint(far(1).x1, far(1).y1, 2.8090170, 0.5877853, 1e-6);
    expectPoint(near(1).x1, near(1).y1, -0.8090170, -0.5877853, 1e-6);
    // 90 degrees: the waist at the centre; 180 degrees: the far side of each disc.
    expectPoint(far(4).x2, far(4).y2, 1, 0, 1e-6);
    expectPoint(near(4).x2, near(4).y2, 1, 0, 1e-6);
    expectPoint(far(9).x2, far(9).y2, -1, 0, 1e-6);
    expectPoint(near(9).x2, near(9).y2, 3, 0, 1e-6);
    // Every far point is the mirror of the near point through the centre.
    for (std::size_t k = 0; k < 19; ++k)
        expectPoint(far(k).x2, far(k).y2, 2 - near(k).x2, -near(k).y2, 1e-6);
    // Hand-computed in every direction from the envelope formula.
    for (int k = 2; k <= 20; ++k) {
        const double t = (k - 1) * D;
        const double rf = 2 * std::fabs(std::cos(t));
        expectPoint(far(k - 2).x2, far(k - 2).y2, 1 + rf * std::cos(t), rf * std::sin(t), 1e-6);
    }
    ASSERT_EQ(s.prints.size(), 1u);
    expectPoint(s.prints[0].x, s.prints[0].y, 1, 0, 0);
}

TEST_F(SceneTest, DirectionMeetingNoDiscKeepsTheLastDistances)
{
    // A single disc leaves the distances at 1 and -1; the next grain's two
    // discs lie so far apart that the line at 18 degrees through its centre
    // (5, 0) meets neither of them.
    addDiscGrain({{1, 1, 1}});
    addDiscGrain({{0, 0, 1}, {10, 0, 1}});
    draw();
    ASSERT_EQ(s.lines.size(), 76u);
    // The second outline: its far polyline from line 38, its near one from 57.
    const auto& far = s.lines[38];
    const auto& near = s.lines[57];
    expectPoint(far.x1, far.y1, 5 + std::cos(D), std::sin(D));
    expectPoint(near.x1, near.y1, 5 - std::cos(D), -std::sin(D));
    // At 180 degrees the line meets the left disc: far 6, near -6.
    expectPoint(s.lines[38 + 9].x2, s.lines[38 + 9].y2, -1, 0, 1e-5);
    expectPoint(s.lines[57 + 9].x2, s.lines[57 + 9].y2, 11, 0, 1e-5);
}

TEST_F(SceneTest, NormalViewDrawsEachDiscAsPolygon)
{
    const double cx = 3, cy = 4, r = 2, a = 0.3;
    addDiscGrain({{cx, cy, r, a}});
    o.normal = true;
    o.combined = false;
    o.grainNumbers = true;
    draw();
    ASSERT_EQ(s.lines.size(), 20u);
    expectPoint(s.lines[0].x1, s.lines[0].y1, cx + r * std::cos(a), cy + r * std::sin(a));
    for (int k = 0; k < 20; ++k) {
        SCOPED_TRACE(k);
        expectPoint(s.lines[k].x2, s.lines[k].y2, cx + r * std::cos(a + (k + 1) * D),
                    cy + r * std::sin(a + (k + 1) * D), 4e-6);
        if (k < 19) {
            EXPECT_EQ(s.lines[k].x2, s.lines[k + 1].x1);
            EXPECT_EQ(s.lines[k].y2, s.lines[k + 1].y1);
        }
    }
    // It closes where it started, in direction a.
    expectPoint(s.lines[19].x2, s.lines[19].y2, cx + r * std::cos(a), cy + r * std::sin(a));
    expectPoint(static_cast<float>(p.xp2), static_cast<float>(p.yp2), s.lines[19].x2,
                s.lines[19].y2, 0);
    // Full circles carry no grain number and no fill.
    EXPECT_TRUE(s.prints.empty());
    EXPECT_TRUE(s.fills.empty());
}

TEST_F(SceneTest, ExceptionListReversesTheViewPerGrain)
{
    addDiscGrain({{1, 1, 0.5}});
    addDiscGrain({{3, 3, 0.5}});
    o.grainNumbers = true;
    o.igexc = {1};

    struct Case {
        bool normal;
        std::size_t circleLines, outlineLines; // grain 1, then grain 2
        int numberedGrain;
    } cases[] = {{false, 20, 38, 2}, {true, 38, 20, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.normal ? "normal" : "combined");
        s.reset();
        o.normal = c.normal;
        o.combined = !c.normal;
        draw();
        // The grain number adds one move line after its outline.
        ASSERT_EQ(s.lines.size(), c.circleLines + c.outlineLines + 1);
        ASSERT_EQ(s.prints.size(), 1u);
        EXPECT_EQ(s.prints[0].number, c.numberedGrain);
        ASSERT_EQ(s.fills.size(), 1u);
        const double centre = c.numberedGrain == 1 ? 1 : 3;
        EXPECT_EQ(s.fills[0].x, static_cast<int>(std::nearbyint(10 * centre / 4)));
        // Grain 1 comes first: a 20-gon in combined view, an outline in normal view.
        const auto& first = s.lines[0];
        if (c.normal)
            EXPECT_TRUE(isMove(first)); // an outline starts with a line of no length
        else
            expectPoint(first.x1, first.y1, 1.5, 1);
    }
}

TEST_F(SceneTest, ElongatedGrainHidesItsOutlinedForm)
{
    addDiscGrain({{1, 1, 0.5}});
    m.ielong[1] = 1;
    o.grainNumbers = true;
    o.elementNumbers = true;
    draw();
    // Only the element number: its move line and its print.
    ASSERT_EQ(s.lines.size(), 1u);
    ASSERT_EQ(s.prints.size(), 1u);
    EXPECT_EQ(s.prints[0].number, 1);
    EXPECT_TRUE(s.fills.empty());

    // In normal view through the exception list, the rotation bar stays too.
    s.reset();
    m.ielong[1] = -1;
    o.normal = true;
    o.combined = false;
    o.igexc = {1};
    o.bar = true;
    p.xp2 = 7;
    p.yp2 = 8;
    draw();
    ASSERT_EQ(s.lines.size(), 2u);
    expectPoint(s.lines[0].x1, s.lines[0].y1, 7, 8, 0);
    expectPoint(s.lines[0].x2, s.lines[0].y2, 1, 1, 0);
    ASSERT_EQ(s.prints.size(), 1u);
    EXPECT_EQ(s.prints[0].number, 1);
    EXPECT_TRUE(s.fills.empty());
}

TEST_F(SceneTest, ReferenceAngleUnwrapsByWholeTurns)
{
    const double twoPi = 2 * 3.14159265;
    struct Case {
        double ang, angref, want;
    } cases[] = {
        {3.0, 0, twoPi},
        {3.0, twoPi, 0},
        {1.5, 0, 0},
        {-1.6, 0, -twoPi},
        {-1.5, 0, 0},
        {0, twoPi, 0},
        {6.0, 0, twoPi},
        {10.0, 0, twoPi},
        // Exactly a quarter turn: |D| / pi * 180 is 90, not above it, so no unwrap.
        {ProgramPi / 2, 0, 0},
        {-ProgramPi / 2, 0, 0},
        {ProgramPi / 2, twoPi, 0},
        // The next double above a quarter turn does unwrap.
        {std::nextafter(ProgramPi / 2, 4.0), 0, twoPi},
    };
    addDiscGrain({{1, 1, 0.5}});
    addSegmentGrain({{2, 2, 1}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ang);
        for (int e : {1, 2}) {
            m.ang[e] = c.ang;
            m.angref[e] = c.angref;
        }
        draw();
        EXPECT_EQ(m.angref[1], c.want);
        EXPECT_EQ(m.angref[2], c.want);
    }

    // 3.0 over two redraws: up a turn, then back.
    m.ang[1] = 3.0;
    m.angref[1] = 0;
    draw();
    EXPECT_EQ(m.angref[1], twoPi);
    draw();
    EXPECT_EQ(m.angref[1], 0.0);
}

TEST_F(SceneTest, PeriodicCopiesOfSegmentsAndOutlinesOnly)
{
    m.setContainer(0, 10, 0, 10);
    addDiscGrain({{5, 5, 1}});
    addSegmentGrain({{5, 1, 2}});
    o.grainNumbers = true;
    o.iperi = 1;
    o.widpbx = 100;
    draw();
    // 4 walls; the outline's far and near polylines of 19 lines, the same
    // moved right, the same moved left; the number's move, 3 segment lines,
    // the segment grain's number move.
    ASSERT_EQ(s.lines.size(), 4u + 19 * 6 + 1 + 3 + 1);
    for (int k = 0; k < 19; ++k) {
        SCOPED_TRACE(k);
        for (int c = 0; c < 2; ++c) {
            const auto& l = s.lines[4 + 19 * c + k];
            const auto& right = s.lines[4 + 38 + 19 * c + k];
            const auto& left = s.lines[4 + 76 + 19 * c + k];
            EXPECT_NEAR(right.x1, l.x1 + 100, 1e-5);
            EXPECT_NEAR(right.x2, l.x2 + 100, 1e-5);
            EXPECT_EQ(right.y1, l.y1);
            EXPECT_NEAR(left.x1, l.x1 - 100, 1e-5);
            EXPECT_EQ(left.y2, l.y2);
        }
    }
    const auto* seg = &s.lines[4 + 114 + 1];
    const float want[3][4] = {{3, 1, 7, 1}, {103, 1, 107, 1}, {-97, 1, -93, 1}};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(seg[c].x1, want[c][0]);
        EXPECT_EQ(seg[c].y1, want[c][1]);
        EXPECT_EQ(seg[c].x2, want[c][2]);
        EXPECT_EQ(seg[c].y2, want[c][3]);
    }
    EXPECT_EQ(s.prints.size(), 2u);
    EXPECT_EQ(s.fills.size(), 1u);

    // Full circles are not copied.
    s.reset();
    o.normal = true;
    o.combined = false;
    o.grainNumbers = false;
    draw();
    EXPECT_EQ(s.lines.size(), 4u + 20 + 3);
}

TEST_F(SceneTest, RotationBarOnlyInNormalViewWithBarOn)
{
    addDiscGrain({{3, 4, 2, 0.3}});
    addSegmentGrain({{1, 1, 0.5, 0}});
    struct Case {
        bool normal, bar;
        std::size_t lines;
    } cases[] = {{true, true, 20 + 1 + 1 + 1}, {true, false, 20 + 1}, {false, true, 38 + 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.normal << c.bar);
        s.reset();
        o.normal = c.normal;
        o.combined = !c.normal;
        o.bar = c.bar;
        o.icolor = 0;
        draw();
        ASSERT_EQ(s.lines.size(), c.lines);
    }
    // Normal view with the bar: the circle's last point to its centre, then
    // the segment's second end to its centre.
    s.reset();
    o.normal = true;
    o.combined = false;
    o.bar = true;
    draw();
    const auto& circleBar = s.lines[20];
    EXPECT_EQ(circleBar.x1, s.lines[19].x2);
    EXPECT_EQ(circleBar.y1, s.lines[19].y2);
    expectPoint(circleBar.x1, circleBar.y1, 3 + 2 * std::cos(0.3), 4 + 2 * std::sin(0.3), 4e-6);
    expectPoint(circleBar.x2, circleBar.y2, 3, 4, 0);
    const auto& segmentBar = s.lines[22];
    expectPoint(segmentBar.x1, segmentBar.y1, 1.5, 1, 0);
    expectPoint(segmentBar.x2, segmentBar.y2, 1, 1, 0);
}

TEST_F(SceneTest, GrainSelectDrawsOnlySelectedElements)
{
    m.setContainer(0, 10, 0, 10);
    addDiscGrain({{2, 1, 1, 3.0}, {4, 1, 1, 3.0}});
    addSegmentGrain({{5, 5, 1, 3.0}});
    std::vector<std::int16_t> isel(ParticleModel::MaxElement + 1, 0);
    o.grainSelect = true;
    o.isel = &isel;
    o.grainNumbers = true;
    o.elementNumbers = true;
    draw();
    EXPECT_EQ(s.lines.size(), 4u);
    EXPECT_TRUE(s.prints.empty());
    EXPECT_TRUE(s.fills.empty());
    EXPECT_EQ(m.angref[1], 0.0);
    EXPECT_EQ(m.angref[3], 0.0);

    // One selected disc shows its whole grain: outline, number and fill stand
    // at the mean of both discs, (3, 1), whichever disc it is; only the
    // selected disc's angle is unwrapped.
    for (const int selected : {2, 1}) {
        SCOPED_TRACE(selected);
        s.reset();
        std::fill(isel.begin(), isel.end(), 0);
        isel[selected] = -1;
        m.angref[1] = m.angref[2] = 0;
        o.elementNumbers = false;
        draw();
        EXPECT_EQ(s.lines.size(), 4u + 38u + 1u); // walls, outline, the move to the number
        ASSERT_EQ(s.prints.size(), 1u);
        expectPoint(s.prints[0].x, s.prints[0].y, 3, 1, 0);
        ASSERT_EQ(s.fills.size(), 1u);
        EXPECT_EQ(s.fills[0].x, 8); // 7.5 to the even neighbour
        EXPECT_EQ(s.fills[0].y, 8);
        EXPECT_EQ(m.angref[selected], 2 * 3.14159265);
        EXPECT_EQ(m.angref[3 - selected], 0.0);
    }
}

TEST_F(SceneTest, SegmentGrainsGetNumbersInBothViewsButNoOutline)
{
    addSegmentGrain({{1, 1, 0.5, 0}, {3, 2, 0.5, 1.570796325}});
    o.grainNumbers = true;
    for (bool normal : {false, true}) {
        SCOPED_TRACE(normal);
        s.reset();
        o.normal = normal;
        o.combined = !normal;
        draw();
        ASSERT_EQ(s.lines.size(), 3u);
        expectPoint(s.lines[0].x1, s.lines[0].y1, 0.5, 1, 0);
        expectPoint(s.lines[1].x1, s.lines[1].y1, 3, 1.5, 1e-6);
        ASSERT_EQ(s.prints.size(), 1u);
        EXPECT_EQ(s.prints[0].number, 1);
        expectPoint(s.prints[0].x, s.prints[0].y, 2, 1.5, 0);
        EXPECT_TRUE(s.fills.empty());
    }
}

TEST_F(SceneTest, CoordinatesAreComputedInDoubleThenRounded)
{
    // 16777217 is no float: computed in float, x - 1 would give 16777215.
    addSegmentGrain({{16777217.0, 0.1, 1, 0}});
    draw();
    ASSERT_EQ(s.lines.size(), 1u);
    EXPECT_EQ(s.lines[0].x1, 16777216.0f);
    EXPECT_EQ(s.lines[0].x2, 16777218.0f);
    EXPECT_EQ(s.lines[0].y1, static_cast<float>(0.1));
}

TEST_F(SceneTest, WallsRunFromStartToEnd)
{
    m.setContainer(-1, 9, 2, 7);
    draw();
    ASSERT_EQ(s.lines.size(), 4u);
    const float want[4][4] = {{-1, 2, -1, 7}, {9, 2, 9, 7}, {-1, 2, 9, 2}, {-1, 7, 9, 7}};
    for (int w = 0; w < 4; ++w) {
        EXPECT_EQ(s.lines[w].x1, want[w][0]);
        EXPECT_EQ(s.lines[w].y1, want[w][1]);
        EXPECT_EQ(s.lines[w].x2, want[w][2]);
        EXPECT_EQ(s.lines[w].y2, want[w][3]);
    }
}

// Corners worked out four at a time are those of the plain code to the bit:
// centred discs' outlines in the combined view and turned discs' polygons
// (with the rotation bars that start at their last corner) in the normal
// view, for every number of divisions, place, angle and radius (a negative
// or zero one included).
TEST_F(SceneTest, CornersAreTheSameWithAndWithoutWideVectors)
{
    if (simd::widestVectorBits() < 256)
        GTEST_SKIP() << "the processor has no AVX2";
    const double radii[] = {0.5, 1e-3, 123.456, -0.75, 0};
    for (int nd = 1; nd <= 41; ++nd)
        for (const double r : radii) {
            addDiscGrain({{0.37 * nd - 3.1, 1e3 / (nd + 0.3), r, 0.7 * nd - r}});
            m.ndiv[m.nelem] = nd;
        }
    // Grains of two to twelve discs, some so far apart that directions between
    // them meet none (those keep the last crossings), some overlapping.
    for (int nd = 1; nd <= 41; nd += 4)
        for (int discs = 2; discs <= 12; discs += 5) {
            std::vector<Element> grain;
            for (int d = 0; d < discs; ++d)
                grain.push_back({5.0 + 0.9 * d * (nd % 3), -2.0 + 0.31 * d * d,
                                 0.25 + 0.05 * d + (d == 1 ? -1.0 : 0.0), 0.1 * d});
            addDiscGrain(grain);
            for (int d = 0; d < discs; ++d)
                m.ndiv[m.nelem - d] = nd;
        }
    for (const int view : {0, 1, 2}) {
        const bool normal = view == 1;
        SCOPED_TRACE(view == 0 ? "combined view" : normal ? "normal view" : "periodic copies");
        o.normal = o.bar = normal;
        o.combined = !normal;
        o.iperi = view == 2 ? 1 : 0;
        o.widpbx = 7.5f;
        s.reset();
        o.wideVectors = false;
        draw();
        const std::vector<RecordingSurface::Line> plain = s.lines;
        s.reset();
        o.wideVectors = true;
        draw();
        ASSERT_EQ(s.lines.size(), plain.size());
        EXPECT_GT(plain.size(), 5u * 40 * 20);
        for (std::size_t l = 0; l < plain.size(); ++l) {
            SCOPED_TRACE(l);
            EXPECT_EQ(s.lines[l].x1, plain[l].x1);
            EXPECT_EQ(s.lines[l].y1, plain[l].y1);
            EXPECT_EQ(s.lines[l].x2, plain[l].x2);
            EXPECT_EQ(s.lines[l].y2, plain[l].y2);
        }
    }
}

} // namespace
} // namespace granoscope
