// SPDX-License-Identifier: MIT
// Wide lines drawn from stamps give the pixels of the painter's round-capped
// wide pen: every width a stamp serves, every direction, near and far from the
// picture's origin, across its edges, and beyond a stamp's reach.

#include "render/image_surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace granoscope {
namespace {

constexpr double Pi = 3.14159265358979323846;

// Two pictures, one drawing wide lines from stamps and one through the painter alone.
struct Pair {
    ImageSurface stamped, painted;
    Pair(int w, int h) : stamped(w, h), painted(w, h)
    {
        painted.setLineStamps(false);
        for (ImageSurface* s : {&stamped, &painted}) {
            s->setBackColor(QBColor(15));
            s->setForeColor(QBColor(0));
        }
    }
    void line(int width, float x0, float y0, float x1, float y1, Rgb colour)
    {
        for (ImageSurface* s : {&stamped, &painted}) {
            s->setDrawWidth(width);
            s->line(x0, y0, x1, y1, colour);
        }
    }
    // The first differing pixel, or an empty text.
    std::string difference() const
    {
        for (int y = 0; y < stamped.pixelHeight(); ++y)
            for (int x = 0; x < stamped.pixelWidth(); ++x)
                if (stamped.pixel(x, y) != painted.pixel(x, y))
                    return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
        return {};
    }
    void erase()
    {
        stamped.cls();
        painted.cls();
    }
};

class WideLineStamps : public ::testing::TestWithParam<int> {};

// One width: lines of several lengths in 72 directions plus the shortest ones,
// each in a cell of its own, the cells spread over a picture two thousand
// pixels wide so that the ends lie at small and large coordinates.
TEST_P(WideLineStamps, GiveThePaintersPixelsInEveryDirection)
{
    const int width = GetParam();
    constexpr int Cell = 2 * (ImageSurface::MaxStampWidth / 2 + 3) + 2 * 64 + 4;
    constexpr int Columns = 14, Rows = 8;
    Pair pic(Columns * Cell, Rows * Cell);
    struct Step {
        int dx, dy;
    };
    std::vector<Step> steps = {{0, 0},  {1, 0}, {0, 1},    {1, 1},
                               {-1, 1}, {2, 1}, {64, -64}, {-64, 3}};
    for (const double length : {2.0, 7.0, 25.0, 63.0})
        for (int a = 0; a < 72; ++a) {
            const double t = a * 2 * Pi / 72;
            steps.push_back({static_cast<int>(std::lround(length * std::cos(t))),
                             static_cast<int>(std::lround(length * std::sin(t)))});
        }
    std::size_t next = 0;
    int batch = 0;
    while (next < steps.size()) {
        pic.erase();
        const std::size_t first = next;
        for (int cell = 0; cell < Columns * Rows && next < steps.size(); ++cell, ++next) {
            // The first end wanders inside its cell from batch to batch.
            const int cx = (cell % Columns) * Cell + Cell / 2 + (batch * 7 + cell) % 5 - 2;
            const int cy = (cell / Columns) * Cell + Cell / 2 + (batch * 3 + cell) % 5 - 2;
            const Step st = steps[next];
            pic.line(width, static_cast<float>(cx - st.dx / 2), static_cast<float>(cy - st.dy / 2),
                     static_cast<float>(cx - st.dx / 2 + st.dx),
                     static_cast<float>(cy - st.dy / 2 + st.dy),
                     cell % 2 ? QBColor(12) : QBColor(9));
        }
        const std::string diff = pic.difference();
        ASSERT_EQ(diff, "") << "width " << width << ", lines " << first << " to " << next - 1;
        ++batch;
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, WideLineStamps, ::testing::Range(1, 41));

// Lines crossing the picture's edges and corners, ends far outside, wider pens
// than a stamp serves and ends farther apart than a stamp reaches, drawn over
// each other in a small picture: the same pixels after every few lines.
TEST(WideLineStampsMixed, GiveThePaintersPixelsAcrossEdgesAndOverEachOther)
{
    Pair pic(160, 120);
    std::mt19937 random(19);
    std::uniform_int_distribution<int> widthOf(2, ImageSurface::MaxStampWidth + 8);
    std::uniform_real_distribution<float> xOf(-70, 230), yOf(-70, 190), far(-5000, 5000);
    for (int i = 0; i < 6000; ++i) {
        const int width = widthOf(random);
        float x0 = xOf(random), y0 = yOf(random), x1, y1;
        if (i % 7 == 0) { // a long line, maybe with one end far away
            x1 = far(random);
            y1 = far(random);
        } else {
            x1 = x0 + std::uniform_real_distribution<float>(-40, 40)(random);
            y1 = y0 + std::uniform_real_distribution<float>(-40, 40)(random);
        }
        pic.line(width, x0, y0, x1, y1, i % 3 ? QBColor(12) : QBColor(9));
        if (i % 10 == 9) {
            const std::string diff = pic.difference();
            ASSERT_EQ(diff, "") << "after line " << i;
        }
        if (i % 200 == 199)
            pic.erase();
    }
}

// The 2-pixel pen is the narrowest a stamp serves and the one whose edge
// passes closest to pixel centres: its short lines in every direction, with the
// first end at the smallest coordinates and on both sides of every power of two
// up to 2048, where the painter's arithmetic changes its precision. Each line
// is compared where it lies and then wiped, so every line meets a clean picture.
TEST(WideLineStampsMixed, TwoPixelLinesGiveThePaintersPixelsAtEveryScale)
{
    constexpr int Size = 2070;
    Pair pic(Size, Size);
    std::vector<int> at = {0, 1, 2, 3, 4, 5, 6, 7};
    for (int k = 3; k <= 11; ++k)
        for (int d = -2; d <= 2; ++d)
            if ((1 << k) + d >= 8)
                at.push_back((1 << k) + d);
    std::vector<std::pair<int, int>> steps;
    for (int dx = -5; dx <= 5; ++dx)
        for (int dy = -5; dy <= 5; ++dy)
            if (dx != 0 || dy != 0)
                steps.emplace_back(dx, dy);
    for (const int length : {17, 64}) // rows and columns, whose edge pixel the painter decides
        for (const auto& [dx, dy] : {std::pair{length, 0}, std::pair{-length, 0},
                                     std::pair{0, length}, std::pair{0, -length}})
            steps.emplace_back(dx, dy);
    for (const auto& [dx, dy] : steps) {
        for (const int x : at)
            for (const int y : at) {
                pic.line(2, static_cast<float>(x), static_cast<float>(y),
                         static_cast<float>(x + dx), static_cast<float>(y + dy), QBColor(12));
                const int left = std::max(0, std::min(x, x + dx) - 3),
                          right = std::min(Size - 1, std::max(x, x + dx) + 3);
                const int top = std::max(0, std::min(y, y + dy) - 3),
                          bottom = std::min(Size - 1, std::max(y, y + dy) + 3);
                for (int py = top; py <= bottom; ++py)
                    for (int px = left; px <= right; ++px)
                        ASSERT_EQ(pic.stamped.pixel(px, py), pic.painted.pixel(px, py))
                            << "step " << dx << ", " << dy << " from (" << x << ", " << y
                            << "): pixel (" << px << ", " << py << ")";
                for (ImageSurface* s : {&pic.stamped, &pic.painted})
                    s->fillBox(static_cast<float>(left), static_cast<float>(top),
                               static_cast<float>(right), static_cast<float>(bottom), QBColor(15));
            }
    }
}

// The stamps a picture keeps are bounded: drawing more shapes than it keeps
// starts over and still gives the painter's pixels.
TEST(WideLineStampsMixed, ManyShapesStayExact)
{
    Pair pic(400, 300);
    int drawn = 0;
    for (int width = 2; width <= 9; ++width)
        for (int dx = -64; dx <= 64; dx += 1)
            for (int dy = -64; dy <= 64; dy += 13) {
                pic.line(width, 200, 150, static_cast<float>(200 + dx),
                         static_cast<float>(150 + dy), (dx + dy) % 2 ? QBColor(12) : QBColor(9));
                if (++drawn % 97 == 0) {
                    const std::string diff = pic.difference();
                    ASSERT_EQ(diff, "") << "width " << width << " step " << dx << ", " << dy;
                    pic.erase();
                }
            }
    EXPECT_GT(drawn, static_cast<int>(ImageSurface::MaxStamps));
}

} // namespace
} // namespace granoscope
