#pragma once
// The picture on a QImage: its pixels are the persistent image that export,
// printing and the clipboard take. Lines of width 1 go straight into the
// pixels (8-connected, so the 4-connected flood fill never leaks through an
// outline); wider lines and text use an unantialiased QPainter.

#include "render/surface.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <memory>
#include <vector>

namespace granoscope {

class ImageSurface : public Surface {
public:
    ImageSurface(int width, int height);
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
    void setDrawWidth(int w) override { drawWidth_ = w < 1 ? 1 : w; }
    int drawWidth() const override { return drawWidth_; }

    void line(float x1, float y1, float x2, float y2) override { line(x1, y1, x2, y2, fore_); }
    void line(float x1, float y1, float x2, float y2, Rgb colour) override;

    void setFontSize(int points) override;
    void printNumber(long long n) override;

    void setFillColor(Rgb c) override { fill_ = c; }
    void setFillStyle(int style) override { fillStyle_ = style; }
    void floodFill(int x, int y, Rgb border) override;

    // A deep copy of the persistent image.
    QImage snapshot() const;
    Rgb pixel(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * w_ + x] & 0xffffff; }

    // A 1-pixel line between pixel centres, clipped to the picture.
    void pixelLine(long long x0, long long y0, long long x1, long long y1, std::uint32_t argb);

private:
    QPainter& painter();
    void endPainter() const;
    double toPixelX(float x) const;
    double toPixelY(float y) const;

    int w_, h_;
    ViewWindow win_;
    double kx_ = 1, ky_ = 1; // pixels per user unit
    std::vector<std::uint32_t> pixels_;
    std::unique_ptr<QImage> view_;
    mutable std::unique_ptr<QPainter> painter_;
    Rgb back_ = 0xffffff, fore_ = 0, fill_ = 0;
    int drawWidth_ = 1, fillStyle_ = 1, fontPixels_ = 12;
    double curX_ = 0, curY_ = 0; // current point in pixels
    std::vector<std::int32_t> fillStack_;
    QFont font_;
    int fontFor_ = -1, ascent_ = 0;
};

} // namespace granoscope
