// SPDX-License-Identifier: MIT
// The picture's pixels: the user window mapping, 8-connected lines, the
// bounded flood fill, printed numbers, erasing, and lines far outside.

#include "model/particle_model.h"
#include "render/image_surface.h"
#include "render/scene_renderer.h"
#include "render/view_math.h"
#include "simd/cpu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace granoscope {
namespace {

constexpr Rgb White = RGB(255, 255, 255);
constexpr Rgb Black = RGB(0, 0, 0);
constexpr Rgb Yellow = RGB(255, 230, 128);

// A blank picture ready for drawing as FitView leaves it: white, black pen of width 1.
void prepare(ImageSurface& s, const ViewWindow& w)
{
    s.setWindow(w);
    s.setBackColor(QBColor(15));
    s.setForeColor(QBColor(0));
    s.setDrawWidth(1);
}

int count(const ImageSurface& s, Rgb colour)
{
    int n = 0;
    for (int y = 0; y < s.pixelHeight(); ++y)
        for (int x = 0; x < s.pixelWidth(); ++x)
            n += s.pixel(x, y) == colour;
    return n;
}

void fill(ImageSurface& s, int x, int y)
{
    s.setFillColor(Yellow);
    s.setFillStyle(0);
    s.floodFill(x, y, Black);
}

TEST(ImageSurface, UserWindowWithYGrowingUpwards)
{
    ImageSurface s(100, 100);
    prepare(s, {10, 20, 50, -50}); // x 10..60, y 20 down to -30
    s.line(10, 20, 10.5f, 20);     // the window's top-left corner
    EXPECT_EQ(s.pixel(0, 0), Black);
    EXPECT_EQ(s.pixel(1, 0), Black);
    EXPECT_EQ(s.pixel(0, 1), White);

    // x = 20 is column 20; y = 10 is row 20 and y = 0 row 40.
    s.line(20, 0, 20, 10);
    for (int row = 20; row <= 40; ++row)
        EXPECT_EQ(s.pixel(20, row), Black) << row;
    EXPECT_EQ(s.pixel(20, 19), White);
    EXPECT_EQ(s.pixel(20, 41), White);

    s.line(35, -5, 35.5f, -5);
    EXPECT_EQ(s.pixel(50, 50), Black);
    EXPECT_EQ(s.pixel(51, 50), Black);
    EXPECT_EQ(count(s, Black), 2 + 21 + 2);
}

TEST(ImageSurface, ColouredLineUsesItsColourAndLeavesForeColour)
{
    ImageSurface s(20, 20);
    prepare(s, {0, 0, 20, 20});
    s.line(2, 5, 12, 5, QBColor(12));
    s.line(2, 7, 12, 7);
    EXPECT_EQ(s.pixel(7, 5), RGB(255, 0, 0));
    EXPECT_EQ(s.pixel(7, 7), Black);
    EXPECT_EQ(count(s, RGB(255, 0, 0)), 11);
}

TEST(ImageSurface, FloodFillStopsAtAClosedOutline)
{
    ImageSurface s(100, 100);
    prepare(s, {0, 0, 100, 100});
    s.line(20, 20, 40, 20);
    s.line(40, 20, 40, 40);
    s.line(40, 40, 20, 40);
    s.line(20, 40, 20, 20);
    fill(s, 30, 30);
    EXPECT_EQ(count(s, Yellow), 19 * 19);
    EXPECT_EQ(s.pixel(21, 21), Yellow);
    EXPECT_EQ(s.pixel(39, 39), Yellow);
    EXPECT_EQ(s.pixel(20, 30), Black);
    EXPECT_EQ(s.pixel(19, 30), White);
    EXPECT_EQ(s.pixel(0, 0), White);

    // Filling again, or starting on the border, changes nothing.
    fill(s, 30, 30);
    fill(s, 20, 20);
    EXPECT_EQ(count(s, Yellow), 19 * 19);
    EXPECT_EQ(count(s, Black), 80);
}

TEST(ImageSurface, FloodFillLeaksThroughAOnePixelGap)
{
    ImageSurface s(100, 100);
    prepare(s, {0, 0, 100, 100});
    s.line(20, 20, 29, 20); // (30, 20) stays open
    s.line(31, 20, 40, 20);
    s.line(40, 20, 40, 40);
    s.line(40, 40, 20, 40);
    s.line(20, 40, 20, 20);
    fill(s, 30, 30);
    EXPECT_EQ(s.pixel(30, 20), Yellow);
    EXPECT_EQ(s.pixel(0, 0), Yellow);
    EXPECT_EQ(s.pixel(99, 99), Yellow);
    EXPECT_EQ(count(s, White), 0);
}

TEST(ImageSurface, FillNeedsTheSolidStyleAndAPointInside)
{
    ImageSurface s(10, 10);
    prepare(s, {0, 0, 10, 10});
    s.setFillColor(Yellow);
    s.setFillStyle(1);
    s.floodFill(5, 5, Black);
    EXPECT_EQ(count(s, Yellow), 0);
    s.setFillStyle(0);
    const std::pair<int, int> outside[] = {{-1, 5}, {5, -1}, {10, 5}, {5, 10}, {-100000, 100000}};
    for (auto [x, y] : outside)
        s.floodFill(x, y, Black);
    EXPECT_EQ(count(s, Yellow), 0);
}

TEST(ImageSurface, DiscGrainFilledInsideOnly)
{
    const int size = 533;
    ParticleModel m;
    m.ngrain = m.ng1 = 1;
    m.nelg[1] = 1;
    m.nel1 = m.nelem = 1;
    m.rad[1] = 1;
    m.ndiv[1] = 20;
    const FitResult fit = fitView(-1, 1, -1, 1, size, size, 0.05);
    ImageSurface s(size, size);
    prepare(s, fit.window);
    SceneOptions o;
    o.sw0 = o.sh0 = size;
    DrawPoints p;
    drawScene(s, m, o, p);

    // Pixel i covers the model x from left + (i - 0.5) to left + (i + 0.5) pixels.
    const double radius = fit.pscale; // one model unit in pixels
    const double cx = -fit.window.left / fit.window.width * size;
    const double cy = -fit.window.top / fit.window.height * size;
    int inside = 0, outside = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double r = std::hypot(x - cx, y - cy);
            // A 20-gon's sides come within cos(9 degrees) of the circle.
            if (r < radius * 0.987 - 2) {
                ASSERT_EQ(s.pixel(x, y), Yellow) << x << "," << y;
                ++inside;
            } else if (r > radius + 2) {
                ASSERT_EQ(s.pixel(x, y), White) << x << "," << y;
                ++outside;
            }
        }
    }
    EXPECT_GT(inside, 150000);
    EXPECT_GT(outside, 50000);
    EXPECT_GT(count(s, Black), 1000);
}

TEST(ImageSurface, PolygonsOfWidthOneAreClosedForTheFill)
{
    const int size = 533;
    for (double radius : {2.3, 5.0, 17.7, 100.5, 250.0}) {
        for (double angle : {0.0, 0.1, 0.77, 2.0}) {
            SCOPED_TRACE(testing::Message() << radius << " " << angle);
            ParticleModel m;
            m.ngrain = m.ng1 = 1;
            m.nelg[1] = 1;
            m.nel1 = m.nelem = 1;
            m.xe[1] = 266.3;
            m.ye[1] = 266.6;
            m.rad[1] = radius;
            m.ang[1] = angle;
            m.ndiv[1] = 20;
            ImageSurface s(size, size);
            prepare(s, {0, float(size), float(size), -float(size)});
            SceneOptions o;
            o.normal = true;
            o.combined = false;
            DrawPoints p;
            drawScene(s, m, o, p);
            fill(s, 266, 266);
            EXPECT_EQ(s.pixel(266, 266), Yellow);
            EXPECT_EQ(s.pixel(0, 0), White);
            EXPECT_EQ(s.pixel(size - 1, size - 1), White);
            EXPECT_EQ(s.pixel(0, size - 1), White);
            // No yellow beyond the polygon.
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    if (std::hypot(x - 266.3, y - (size - 266.6)) > radius + 1.5) {
                        ASSERT_NE(s.pixel(x, y), Yellow) << x << "," << y;
                    }
                }
            }
        }
    }
}

// Leftmost column holding a pixel of the colour, or -1.
int leftmostColumn(const ImageSurface& s, Rgb colour)
{
    for (int x = 0; x < s.pixelWidth(); ++x)
        for (int y = 0; y < s.pixelHeight(); ++y)
            if (s.pixel(x, y) == colour)
                return x;
    return -1;
}

TEST(ImageSurface, PrintNumberWritesBelowRightOfTheCurrentPoint)
{
    ImageSurface s(100, 60);
    prepare(s, {0, 0, 100, 60});
    s.line(20, 20, 20, 20); // only moves the current point
    EXPECT_EQ(count(s, Black), 0);
    s.setFontSize(9);
    s.printNumber(7);
    int black = 0;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 100; ++x) {
            const Rgb c = s.pixel(x, y);
            EXPECT_TRUE(c == Black || c == White) << "unantialiased text: " << x << "," << y;
            if (c != Black)
                continue;
            ++black;
            EXPECT_GE(x, 20);
            EXPECT_GE(y, 20);
            EXPECT_LT(x, 50);
            EXPECT_LT(y, 45);
        }
    }
    EXPECT_GT(black, 5);
    // The blank in front of a non-negative number.
    const int digitStart = leftmostColumn(s, Black);
    EXPECT_GT(digitStart, 21);

    // A negative number starts with its sign right away; the text takes ForeColor.
    ImageSurface t(100, 60);
    prepare(t, {0, 0, 100, 60});
    t.setForeColor(QBColor(12));
    t.line(20, 20, 20, 20);
    t.setFontSize(9);
    t.printNumber(-7);
    const int signStart = leftmostColumn(t, RGB(255, 0, 0));
    ASSERT_GE(signStart, 20);
    EXPECT_LT(signStart, digitStart);
    EXPECT_EQ(count(t, Black), 0);
}

TEST(ImageSurface, BackColorErasesEverything)
{
    ImageSurface s(40, 30);
    prepare(s, {0, 0, 40, 30});
    s.line(0, 0, 39, 29);
    s.setDrawWidth(3);
    s.line(0, 29, 39, 0);
    s.line(5, 5, 5, 5);
    s.printNumber(123);
    s.setBackColor(QBColor(9));
    EXPECT_EQ(count(s, RGB(0, 0, 255)), 40 * 30);
    s.line(0, 0, 39, 0);
    s.cls();
    EXPECT_EQ(count(s, RGB(0, 0, 255)), 40 * 30);
    // The snapshot is the persistent image.
    const QImage image = s.snapshot();
    EXPECT_EQ(image.width(), 40);
    EXPECT_EQ(image.pixel(3, 3) & 0xffffff, RGB(0, 0, 255));
}

TEST(ImageSurface, LinesFarOutsideDrawTheirVisiblePart)
{
    const float huge = 1e30f, largest = std::numeric_limits<float>::max();
    ImageSurface s(100, 100);
    prepare(s, {0, 0, 100, 100});
    s.line(-huge, 50, huge, 50);
    s.line(30, -largest, 30, largest);
    s.line(-1e9f, -1e9f, 1e9f, 1e9f);
    s.line(-5e5f, 80, 5e5f, 80); // long, but within the range drawn without clipping
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(s.pixel(i, 50), Black) << i;
        EXPECT_EQ(s.pixel(30, i), Black) << i;
        EXPECT_EQ(s.pixel(i, i), Black) << i;
        EXPECT_EQ(s.pixel(i, 80), Black) << i;
    }
    EXPECT_EQ(s.pixel(10, 12), White);
    EXPECT_EQ(s.pixel(60, 20), White);

    // Entirely outside, not finite, or wide: no crash, nothing stray.
    ImageSurface t(100, 100);
    prepare(t, {0, 0, 100, 100});
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    t.line(-huge, -huge, -huge / 2, -huge);
    t.line(200, 0, 3e7f, 5e7f);
    t.line(nan, 5, 50, 5);
    t.line(0, 0, inf, 0);
    t.printNumber(5); // the current point is not finite
    EXPECT_EQ(count(t, Black), 0);
    t.setDrawWidth(3);
    t.line(-huge, 70, huge, 70);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(t.pixel(i, 70), Black) << i;
    EXPECT_EQ(t.pixel(50, 66), White);
}

// Polylines as the scene hands them over: small circles and outlines of one to
// three interleaved polylines, some wholly or partly outside the picture,
// shrunk to a point, below a pixel, with a repeated corner, a corner far away
// or no number. At every vector width the bitmap's batched drawing gives the
// pixels of drawing each line by itself.
class VectorWidth : public ::testing::TestWithParam<int> {};

TEST_P(VectorWidth, PolylinesDrawWhatTheirLinesDraw)
{
    const int bits = GetParam();
    if (simd::usableVectorBits(bits) != bits)
        GTEST_SKIP() << "the processor has no " << simd::vectorSetName(bits);
    std::mt19937 random(20261215);
    std::uniform_real_distribution<float> place(-2.0f, 12.0f), unit(0.0f, 1.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ViewWindow window{-1.3f, 9.1f, 10.1f, -9.7f}; // y grows upwards, pixels not whole units
    {
        ImageSurface batched(64, 64), single(64, 64);
        prepare(batched, window);
        prepare(single, window);
        batched.setVectorBits(bits);
        int differing = 0, drawn = 0;
        for (int trial = 0; trial < 3000; ++trial) {
            const int ways = 1 + trial % 3;
            const int corners = 2 + static_cast<int>(unit(random) * (64 / ways - 1));
            const float cx = place(random), cy = place(random);
            const int kind = trial % 10;
            const float radius = kind == 0 ? 0.0f : kind == 1 ? 0.05f * unit(random) : unit(random);
            std::vector<float> xs(static_cast<std::size_t>(corners * ways)), ys(xs.size());
            for (int k = 0; k < corners; ++k) {
                const float a = 6.2831853f * static_cast<float>(k == 0 ? 1 : k) / corners;
                for (int w = 0; w < ways; ++w) {
                    const float r = radius * (w == 0 ? 1.0f : w == 1 ? -0.6f : 0.3f);
                    xs[static_cast<std::size_t>(k * ways + w)] = cx + r * std::cos(a);
                    ys[static_cast<std::size_t>(k * ways + w)] = cy + r * std::sin(a);
                }
            }
            const std::size_t some = static_cast<std::size_t>(trial) % xs.size();
            if (kind == 2)
                xs[some] = 1e6f;
            if (kind == 3)
                ys[some] = nan;
            batched.polylines(xs.data(), ys.data(), corners, ways);
            single.Surface::polylines(xs.data(), ys.data(), corners, ways);
            if (trial % 20 == 19) {
                // Compared and cleared while most of the picture is still white.
                for (int y = 0; y < 64; ++y)
                    for (int x = 0; x < 64; ++x) {
                        differing += batched.pixel(x, y) != single.pixel(x, y);
                        drawn += single.pixel(x, y) == Black;
                    }
                batched.cls();
                single.cls();
            }
        }
        EXPECT_EQ(differing, 0) << "vector bits " << bits << " (used " << batched.vectorBits()
                                << ")";
        EXPECT_GT(drawn, 3000 * 10);
    }
}

INSTANTIATE_TEST_SUITE_P(ImageSurface, VectorWidth, ::testing::Values(0, 256, 512),
                         [](const auto& info) { return "Bits" + std::to_string(info.param); });

} // namespace
} // namespace granoscope
