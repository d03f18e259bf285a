// SPDX-License-Identifier: MIT
#pragma once
// The picture with smooth edges, for figures: lines, numbers and grain fills
// antialiased by a QPainter at any size, pixel quantities (pen widths, the
// number font) multiplied by a unit, N / 533 for the window's look at N
// pixels. Smooth edges leave no closed border of one colour for a flood fill
// to find, so a grain's fill is its outline polygon, laid under every line and
// number: that is where the window's flood fill, stopping at every black
// pixel, leaves its colour. Lines and numbers go onto a transparent layer,
// fills onto the background beneath it.

#include "render/picture_surface.h"

#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QString>

#include <memory>
#include <string_view>
#include <vector>

namespace granoscope {

class SmoothSurface final : public PictureSurface {
  public:
    SmoothSurface(int size, double unit);
    ~SmoothSurface() override;
    SmoothSurface(const SmoothSurface&) = delete;
    SmoothSurface& operator=(const SmoothSurface&) = delete;

    void setWindow(const ViewWindow& w) override;

    void cls() override;
    void setBackColor(Rgb c) override;

    using PictureSurface::line;
    void line(float x1, float y1, float x2, float y2, Rgb colour) override;
    void polylines(const float* xs, const float* ys, int corners, int ways = 1) override;

    void setFontSize(int points) override;
    void printNumber(long long n) override;
    void printText(float x, float y, std::string_view text) override;
    void fillBox(float x1, float y1, float x2, float y2, Rgb colour) override;

    void fillOutline(const float* xs, const float* ys, int corners, int ways, int x, int y,
                     Rgb border) override;

    // The lines and numbers laid over the fills on the background.
    QImage toImage() const;

  private:
    QPointF toPixel(float x, float y) const;
    QPainter& ink();
    QPainter& base();
    void endPainters() const;
    void setPen(Rgb colour);
    void drawText(QPointF at, const QString& text);
    // The corners of polyline `way`, repeated ones once; false if one cannot be drawn.
    bool mapped(const float* xs, const float* ys, int corners, int ways, int way,
                std::vector<QPointF>& out) const;
    // ring_: a grain's far and near polylines as the one closed ring they make.
    bool outlineRing(const float* xs, const float* ys, int corners, int ways);

    double kx_ = 1, ky_ = 1;
    Rgb back_ = 0xffffff;
    int fontPixels_ = 12;
    QPointF current_;
    QImage base_, ink_;
    mutable std::unique_ptr<QPainter> basePainter_, inkPainter_;
    Rgb penColour_ = 0;
    int penWidth_ = 0; // the ink painter's pen in window pixels; 0: none set
    std::vector<QPointF> points_, ringA_, ringB_, ring_;
    std::vector<int> match_;
};

} // namespace granoscope
