// SPDX-License-Identifier: MIT
// The picture with smooth edges (--antialias): each line in its own colour
// and width, whatever was drawn before it. The surface keeps its painter's pen
// between lines, so a line after one of another colour, or after a number or
// a caption (drawn with a pen of their own), must still get its own pen.

#include "render/smooth_surface.h"

#include <gtest/gtest.h>

#include <QImage>

#include <functional>
#include <string>
#include <vector>

namespace granoscope {
namespace {

constexpr int Side = 100; // pixels, and the user window: one unit a pixel
constexpr Rgb Black = 0x000000, Blue = 0x0000ff, Red = 0xff0000, White = 0xffffff;

SmoothSurface surface()
{
    return SmoothSurface(Side, 1.0);
}

Rgb at(const QImage& image, int x, int y)
{
    return image.pixel(x, y) & 0xffffffu;
}

// Pixels of column x between rows y0 and y1 (both included) that are not white.
int inked(const QImage& image, int x, int y0, int y1)
{
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        n += at(image, x, y) != White;
    return n;
}

// Horizontal lines three pixels wide at heights 20, 40, 60 and 80, in the
// colours given, drawn with line(..., colour), with line() in the fore colour
// or as one-line polylines: the middle pixel of each is its colour exactly
// (a line three wide centred on a pixel covers that pixel whole).
TEST(SmoothSurface, EachLineKeepsItsOwnColour)
{
    struct Case {
        const char* how;
        std::function<void(SmoothSurface&, float y, Rgb colour)> draw;
    };
    const Case cases[] = {
        {"line with a colour", [](SmoothSurface& s, float y, Rgb c) { s.line(10, y, 90, y, c); }},
        {"line in the fore colour",
         [](SmoothSurface& s, float y, Rgb c) {
             s.setForeColor(c);
             s.line(10, y, 90, y);
         }},
        {"polylines",
         [](SmoothSurface& s, float y, Rgb c) {
             s.setForeColor(c);
             const float xs[] = {10, 50, 90}, ys[] = {y, y, y};
             s.polylines(xs, ys, 3);
         }},
    };
    // A compressive (black) line, then tensile (blue) ones, back and forth.
    const std::vector<Rgb> colours = {Black, Blue, Blue, Red, Black, Blue};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        SmoothSurface s = surface();
        s.setDrawWidth(3);
        for (std::size_t k = 0; k < colours.size(); ++k)
            c.draw(s, 10.0f + 15.0f * static_cast<float>(k), colours[k]);
        const QImage image = s.toImage();
        for (std::size_t k = 0; k < colours.size(); ++k)
            EXPECT_EQ(at(image, 50, 10 + 15 * static_cast<int>(k)), colours[k]) << "line " << k;
    }
}

// A line five pixels wide, then a number or a caption, then another line of
// the same width: both lines ink as many pixels across.
TEST(SmoothSurface, LinesAfterANumberKeepTheirWidth)
{
    struct Case {
        const char* between;
        std::function<void(SmoothSurface&)> draw;
    };
    const Case cases[] = {
        {"a number", [](SmoothSurface& s) { s.printNumber(42); }},
        {"a negative number", [](SmoothSurface& s) { s.printNumber(-7); }},
        {"a caption", [](SmoothSurface& s) { s.printText(70, 85, "step 1"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.between);
        SmoothSurface s = surface();
        s.setFontSize(8);
        s.setDrawWidth(5);
        s.line(10, 20, 60, 20, Black);
        c.draw(s); // at the line's end, (60, 20), or lower right
        s.line(10, 50, 60, 50, Black);
        const QImage image = s.toImage();
        const int first = inked(image, 30, 10, 30), second = inked(image, 30, 40, 60);
        EXPECT_GE(first, 5);
        EXPECT_EQ(second, first);
        // The number or caption was drawn, in the fore colour.
        EXPECT_GT(inked(image, 65, 18, 40) + inked(image, 75, 85, 99), 0);
    }
}

} // namespace
} // namespace granoscope
