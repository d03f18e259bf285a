// SPDX-License-Identifier: MIT
#pragma once
// The picture on a QImage: its pixels are the persistent image that export,
// printing and the clipboard take. Lines of width 1 go straight into the
// pixels (8-connected, so the 4-connected flood fill never leaks through an
// outline); wider lines and text use an unantialiased QPainter. A picture
// larger than the window's draws its lines and numbers larger by a unit (N /
// 533 for N pixels), so that it looks like the window's picture, only finer.

#include "render/surface.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace granoscope {

class ImageSurface final : public Surface {
  public:
    // `unit`: pixels of this picture per pixel of the window's, for line
    // widths and the number font (rounded to whole pixels).
    ImageSurface(int width, int height, double unit = 1.0);
    ~ImageSurface() override;
    ImageSurface(const ImageSurface&) = delete;
    ImageSurface& operator=(const ImageSurface&) = delete;

    int pixelWidth() const override { return w_; }
    int pixelHeight() const override { return h_; }
    void setWindow(const ViewWindow& w) override;
    ViewWindow window() const override { return win_; }

    void cls() override;
    void setBackColor(Rgb c) override;
    void setForeColor(Rgb c) override { fore_ = c; }
    Rgb foreColor() const override { return fore_; }
    void setDrawWidth(int w) override
    {
        drawWidth_ = w < 1 ? 1 : w;
        lineWidth_ = unit_ == 1.0 ? drawWidth_ : scaledPixels(drawWidth_);
    }
    int drawWidth() const override { return drawWidth_; }

    void line(float x1, float y1, float x2, float y2) override { line(x1, y1, x2, y2, fore_); }
    void line(float x1, float y1, float x2, float y2, Rgb colour) override
    {
        if (lineWidth_ <= 1 && !(x1 == x2 && y1 == y2)) {
            const Point a = map(x1, y1), b = map(x2, y2);
            if (a.inside && b.inside) {
                curX_ = b.px;
                curY_ = b.py;
                insideLine(a.ix, a.iy, b.ix, b.iy, 0xff000000u | colour);
                return;
            }
        }
        anyLine(x1, y1, x2, y2, colour);
    }

    // Maps each corner once; the lines of one call go short ones first.
    void polylines(const float* xs, const float* ys, int corners, int ways = 1) override;
    static constexpr int MaxBatchCorners = 64; // more corners go line by line
    // Corners are mapped eight at a time where the processor has AVX-512,
    // four at a time where it has AVX2 (the widest it has is the default);
    // off, one at a time. The pixels are the same either way.
    void setWideVectors(bool on) { setVectorBits(on ? 512 : 0); }
    // The widest vectors the mapping may use, in bits: 0, 256 or 512, lowered
    // to what the processor has.
    void setVectorBits(int bits);
    int vectorBits() const { return vectorBits_; }

    void setFontSize(int points) override;
    void printNumber(long long n) override;
    void printText(float x, float y, std::string_view text) override;
    void fillBox(float x1, float y1, float x2, float y2, Rgb colour) override;

    void setFillColor(Rgb c) override { fill_ = c; }
    void setFillStyle(int style) override { fillStyle_ = style; }
    void floodFill(int x, int y, Rgb border) override;
    // The flood fill, called directly: a scene fills one grain after another.
    void fillOutline(const float*, const float*, int, int, int x, int y, Rgb border) override
    {
        floodFill(x, y, border);
    }

    // The overlay is a second picture whose unpainted pixels stay transparent;
    // the merge also takes its current point and pen width.
    ImageSurface* beginOverlay() override;
    void mergeOverlay() override;

    // A deep copy of the persistent image.
    QImage snapshot() const;
    Rgb pixel(int x, int y) const { return px_[static_cast<std::size_t>(y) * w_ + x] & 0xffffff; }

    // One frame drawn by several threads: horizontal bands of the picture,
    // band k of n holding rows [k * h / n, (k + 1) * h / n), each drawn by one
    // thread on a surface of its own that sets pixels in its rows only, with
    // the pen, view, fill and font of this picture at prepareBands().
    //
    // An ink band draws the scene, where every line and number is in the
    // fore colour and fills stop at that colour: it marks in a buffer of its
    // own which pixels the scene's lines and numbers reach first after which
    // fill, and band 0 keeps the fills in their order; fillFromInk() then
    // makes those fills on this picture one after the other, each stopping
    // where the one-thread drawing would have met a line, and composeInk()
    // lays the lines and numbers over them. A colour band draws straight into
    // this picture's pixels. Either way each band draws every primitive in the
    // one-thread order, so overlaps within a band resolve as before, and the
    // picture is the one-thread picture to the byte.
    void prepareBands(int bands, bool ink);
    // Band k of those prepareBands() prepared last.
    ImageSurface& band(int k) { return *bands_[bandsInk_][static_cast<std::size_t>(k)]; }
    // The rows [top, bottom) this surface sets: all of them, or its band's.
    int bandTop() const { return bandTop_; }
    int bandBottom() const { return bandBottom_; }
    void fillFromInk();
    // Band k's ink marks laid over its rows of this picture in the fore
    // colour, and cleared for the next frame; discardInk() clears them all.
    void composeInk(int k);
    void discardInk();
    // After the bands: the pen, fill brush and current point that band k of
    // the ink or the colour bands left.
    void takePenFrom(bool ink, int k);
    // The pixel row of user coordinate y, as lines map their ends.
    double rowOf(double y) const { return (y - top_) * ky_; }
    // Pixels of this picture per pixel of the window's (pens and fonts).
    double unit() const { return unit_; }

    // A 1-pixel line between pixel centres, clipped to the picture.
    void pixelLine(long long x0, long long y0, long long x1, long long y1, std::uint32_t argb);

  private:
    // A point of the user window mapped onto the picture.
    struct Point {
        float x, y;    // user coordinates, as line() takes them
        double px, py; // pixel coordinates
        int ix, iy;    // the pixel whose centre is nearest, when inside
        bool inside;   // that pixel lies in the picture
    };
    Point map(float x, float y) const
    {
        Point p;
        p.x = x;
        p.y = y;
        p.px = toPixelX(x);
        p.py = toPixelY(y);
        // Rounding half up is truncation once the value is known not to be
        // negative; NaN fails every comparison and so lies outside.
        const double hx = p.px + 0.5, hy = p.py + 0.5;
        p.inside = hx >= 0 && hx < wide_ && hy >= 0 && hy < high_;
        p.ix = p.inside ? static_cast<int>(hx) : 0;
        p.iy = p.inside ? static_cast<int>(hy) : 0;
        return p;
    }
    // Bit i of `inside` set where corner i lies in the picture; bit a of
    // `same` where corner a and corner a + step are the same point, of `near`
    // where their pixels are the same or neighbours.
    struct PolylineCorners {
        std::uint64_t inside, same, near;
    };
    // The pixel of each corner as map() gives it, and its place in the pixels
    // (the arrays hold count rounded up to eight), with the corners' bits.
    PolylineCorners mapCorners(const float* xs, const float* ys, int count, int step, int* ix,
                               int* iy, int* index) const;
    QPainter& painter();
    // The number font at the size of setFontSize, ready on the painter.
    void useFont();
    // Text with its top-left corner at pixel (px, py), in the fore colour.
    void drawTextAt(double px, double py, const QString& text);
    void endPainter() const;
    double toPixelX(float x) const { return (static_cast<double>(x) - left_) * kx_; }
    double toPixelY(float y) const { return (static_cast<double>(y) - top_) * ky_; }
    // Any line: wide pens, ends outside the picture, ends that are no number.
    void anyLine(float x1, float y1, float x2, float y2, Rgb colour);
    // The pixels of pixelLine() for two pixels inside the picture, where nothing
    // needs clipping. Most lines of a dense packing are one or two pixels long.
    void insideLine(int x0, int y0, int x1, int y1, std::uint32_t argb)
    {
        const int dx = x1 - x0, dy = y1 - y0;
        if (static_cast<unsigned>(dx + 1) <= 2 && static_cast<unsigned>(dy + 1) <= 2) {
            put(static_cast<std::size_t>(y0) * w_ + x0, argb);
            put(static_cast<std::size_t>(y1) * w_ + x1, argb);
            return;
        }
        insideLongLine(x0, y0, x1, y1, argb);
    }
    void insideLongLine(int x0, int y0, int x1, int y1, std::uint32_t argb);

    // Every pixel drawn goes through here: set in this surface's rows only,
    // and on an ink band marked with the fill it comes after, where no line
    // came before it.
    void put(std::size_t i, std::uint32_t argb)
    {
        if (i - bandBegin_ >= bandSpan_)
            return;
        if (ink_) [[unlikely]] {
            if (px_[i] == 0)
                px_[i] = inkStamp_;
            return;
        }
        px_[i] = argb;
    }
    // A run of pixels of one row, [from, to], already within the picture's columns.
    void putRun(std::size_t from, std::size_t to, std::uint32_t argb);
    // On an ink band: the pixels the painter drew on the ink picture in rows
    // [top, bottom] marked as ink, and the ink picture cleared there.
    void takePainterInk(long long top, long long bottom);
    // A band surface of `picture` drawing onto `pixels` (the picture's, or
    // an ink buffer's).
    ImageSurface(const ImageSurface& picture, std::uint32_t* pixels, bool ink, int top, int bottom);
    void copyStateFrom(const ImageSurface& o);
    void floodFillOver(int x, int y, Rgb border, const std::uint32_t* ink, std::uint32_t limit);

    // A wide line between pixel centres as the painter fills it, from a stamp
    // of its pixels. The painter's wide pen gives the same pixels for the same
    // width and the same step between the ends wherever the line lies, so a
    // stamp drawn once by the painter serves every such line. False when the
    // line is too long or too wide for a stamp; the painter draws it then.
    bool stampedLine(long long x0, long long y0, long long x1, long long y1, std::uint32_t argb);

  public:
    // Wide lines from 2 to 48 pixels, whose ends lie at most 64 pixels apart
    // along either axis, are drawn from stamps. A 2-pixel line along an axis
    // has one pixel a stamp cannot hold: its round end meets that pixel's
    // centre exactly on the pen's edge (below the left end of a row, below the
    // lower end of a column), and whether the painter sets it depends on the
    // line's place in the picture. The painter is asked once for each place
    // such a line takes, on a picture of its own, and its answer is kept.
    static constexpr int MinStampWidth = 2;
    static constexpr std::size_t MaxEdgeAnswers = std::size_t{1} << 18; // then asked anew
    static constexpr int MaxStampWidth = 48;
    static constexpr int MaxStampReach = 64;
    static constexpr std::size_t MaxStamps = 8192; // more shapes go to the painter
    // Off, every wide line goes to the painter (the pixels are the same).
    void setLineStamps(bool on) { stamps_on_ = on; }

  private:
    struct Stamp {
        // Runs of pixels relative to the line's first end: row, first and last column.
        std::vector<std::int16_t> runs;
    };
    const Stamp& stampFor(int width, int dx, int dy);
    // Whether the painter sets the edge pixel (ex, ey) of the 2-pixel line
    // along an axis between pixels (x0, y0) and (x1, y1).
    bool edgePixelSet(long long x0, long long y0, long long x1, long long y1, long long ex,
                      long long ey);

    std::unordered_map<std::uint32_t, Stamp> stamps_;
    bool stamps_on_ = true;
    std::unordered_map<std::uint64_t, bool> edgeAnswers_;
    std::unique_ptr<QImage> edgeScratch_; // as large as the picture, kept black
    std::unique_ptr<QPainter> edgePainter_;

    int w_, h_;
    ViewWindow win_;
    double kx_ = 1, ky_ = 1;    // pixels per user unit
    double left_ = 0, top_ = 0; // the window's corner, widened once
    double wide_, high_;        // the picture's size, as the pixel mapping compares it
    std::vector<std::uint32_t> pixels_;
    std::uint32_t* px_ = nullptr; // the pixels drawn on: pixels_, or those of the banded picture
    std::size_t bandBegin_ = 0, bandSpan_ = 0; // the pixels px_[i] this surface sets
    int bandTop_ = 0, bandBottom_ = 0;
    bool ink_ = false;
    std::uint32_t inkStamp_ = 1; // 1 + the fills made so far on an ink band
    struct InkFill {
        int x, y;
        Rgb border, fill;
        int style;
        std::uint32_t limit; // ink marked up to this stamp was there before the fill
    };
    std::vector<InkFill> inkFills_; // band 0's, in their order
    bool keepsFills_ = false;
    std::vector<std::uint32_t> inkMarks_;                 // the banded picture's ink marks
    std::vector<std::unique_ptr<ImageSurface>> bands_[2]; // colour bands, ink bands
    bool bandsInk_ = false;
    // An ink band's painter draws on this picture, taken by takePainterInk().
    struct FreeDeleter {
        void operator()(void* p) const;
    };
    std::unique_ptr<std::uint32_t, FreeDeleter> inkPicture_;
    std::unique_ptr<QImage> view_;
    mutable std::unique_ptr<QPainter> painter_;
    int penWidth_ = 0; // the painter's line pen; 0: another pen or none
    std::uint32_t penArgb_ = 0;
    Rgb back_ = 0xffffff, fore_ = 0, fill_ = 0;
    int drawWidth_ = 1, fillStyle_ = 1, fontPixels_ = 12;
    double unit_ = 1.0;
    int lineWidth_ = 1; // the pen in pixels: drawWidth_ times the unit
    int scaledPixels(int windowPixels) const;
    double curX_ = 0, curY_ = 0; // current point in pixels
    std::vector<std::int32_t> fillStack_;
    std::unique_ptr<ImageSurface> overlay_;
    int vectorBits_ = 0;
    QFont font_;
    int fontFor_ = -1, ascent_ = 0;
};

} // namespace granoscope
