// SPDX-License-Identifier: MIT
#pragma once
// The picture the scene is drawn on: a user coordinate window in single
// precision, lines with a current point, numbers printed at the current point,
// a fill brush and a flood fill bounded by a border colour.

#include "simd/cpu.h"

#include <cstdint>
#include <string_view>

namespace granoscope {

using Rgb = std::uint32_t; // 0xRRGGBB

constexpr Rgb RGB(int r, int g, int b)
{
    return (static_cast<Rgb>(r & 255) << 16) | (static_cast<Rgb>(g & 255) << 8) |
           static_cast<Rgb>(b & 255);
}

// The side of the window's picture in pixels (8000 twips at 15 twips a
// pixel): every other picture size scales its pens and fonts by size / 533.
inline constexpr int WindowPictureSize = 533;

// The fixed 16-colour palette the picture is drawn with, colours 0 to 15.
Rgb QBColor(int n);

// Drawing calls this before its loops of sin and cos (see simd/cpu.h).
using simd::releaseWideVectorState;

struct ViewWindow {
    float left = 0, top = 0, width = 1, height = 1;
    bool operator==(const ViewWindow&) const = default;
};

class Surface {
  public:
    virtual ~Surface() = default;

    virtual int pixelWidth() const = 0;
    virtual int pixelHeight() const = 0;

    virtual void setWindow(const ViewWindow& w) = 0;
    virtual ViewWindow window() const = 0;

    virtual void cls() = 0;
    virtual void setBackColor(Rgb c) = 0; // erases the whole picture in the new colour
    virtual void setForeColor(Rgb c) = 0;
    virtual Rgb foreColor() const = 0;
    virtual void setDrawWidth(int w) = 0;
    virtual int drawWidth() const = 0;

    // A line in user coordinates; afterwards the current point is (x2, y2).
    virtual void line(float x1, float y1, float x2, float y2) = 0;
    virtual void line(float x1, float y1, float x2, float y2, Rgb colour) = 0;
    // Lines from each corner to the next in the fore colour, for `ways`
    // polylines whose corners are interleaved (corner k of polyline w at
    // k * ways + w), one polyline after the other: what line() gives corner by
    // corner, which is what this default does. A surface may draw the lines of
    // one call in any order that leaves the same picture and current point.
    virtual void polylines(const float* xs, const float* ys, int corners, int ways = 1)
    {
        const int total = corners * ways;
        for (int w = 0; w < ways; ++w)
            for (int a = w, b = w + ways; b < total; a = b, b += ways)
                line(xs[a], ys[a], xs[b], ys[b]);
    }

    virtual void setFontSize(int points) = 0;
    // Writes the number with its top-left corner at the current point; a
    // non-negative number gets a leading blank where the sign would stand.
    virtual void printNumber(long long n) = 0;

    // Writes `text` in the fore colour with its top-left corner at (x, y), in
    // the font size of setFontSize; the current point stays where it was.
    virtual void printText(float x, float y, std::string_view text) = 0;
    // A solid rectangle in `colour` with corners (x1, y1) and (x2, y2), drawn
    // over what the picture holds: the ground of a caption.
    virtual void fillBox(float x1, float y1, float x2, float y2, Rgb colour) = 0;

    virtual void setFillColor(Rgb c) = 0;
    virtual void setFillStyle(int style) = 0;
    // Fills with the fill brush the region around pixel (x, y) bounded by pixels of `border`.
    virtual void floodFill(int x, int y, Rgb border) = 0;
    // Fills a grain with the fill brush: its outline is the polylines of xs,
    // ys as polylines() takes them, and pixel (x, y) is where a flood fill
    // bounded by `border` starts. This default is that flood fill, which finds
    // the region in the pixels drawn so far; a surface without pixels fills
    // the outline's polygons instead.
    virtual void fillOutline(const float* xs, const float* ys, int corners, int ways, int x, int y,
                             Rgb border)
    {
        (void)xs;
        (void)ys;
        (void)corners;
        (void)ways;
        floodFill(x, y, border);
    }

    // A layer of the same size, view, pen and current point, with nothing on
    // it, that another thread may draw on while this surface is drawn; then
    // mergeOverlay() lays what was drawn on it over this surface, leaving what
    // drawing it here afterwards would leave. Null where the surface has no
    // such layer: the caller then draws one thing after the other.
    virtual Surface* beginOverlay() { return nullptr; }
    virtual void mergeOverlay() {}
};

} // namespace granoscope
