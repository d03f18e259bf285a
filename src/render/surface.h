#pragma once
// The picture the scene is drawn on: a user coordinate window in single
// precision, lines with a current point, numbers printed at the current point,
// a fill brush and a flood fill bounded by a border colour.

#include <cstdint>

namespace granoscope {

using Rgb = std::uint32_t; // 0xRRGGBB

constexpr Rgb RGB(int r, int g, int b)
{
    return (static_cast<Rgb>(r & 255) << 16) | (static_cast<Rgb>(g & 255) << 8) |
           static_cast<Rgb>(b & 255);
}

// The fixed 16-colour palette the picture is drawn with, colours 0 to 15.
Rgb QBColor(int n);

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

    virtual void setFontSize(int points) = 0;
    // Writes the number with its top-left corner at the current point; a
    // non-negative number gets a leading blank where the sign would stand.
    virtual void printNumber(long long n) = 0;

    virtual void setFillColor(Rgb c) = 0;
    virtual void setFillStyle(int style) = 0;
    // Fills with the fill brush the region around pixel (x, y) bounded by pixels of `border`.
    virtual void floodFill(int x, int y, Rgb border) = 0;
};

} // namespace granoscope
