// SPDX-License-Identifier: MIT
#pragma once
// The picture as paths, numbers and fills rather than pixels, for figures:
// what the scene draws is kept in the coordinates of an N x N picture (in
// whole tenths of a pixel, which a vector file writes short) and painted by a QPainter onto an SVG
// generator, a PDF writer or an image of any size. Pixel quantities (pen widths, the number font)
// are multiplied by a unit, N / 533 for the window's look at N pixels. A grain's fill is its
// outline polygon laid under every line and number, which is where the
// window's flood fill, stopping at every black pixel, leaves its colour.

#include "render/picture_surface.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QString>

#include <string>
#include <vector>

class QPainter;
class QPaintDevice;

namespace granoscope {

class VectorSurface : public PictureSurface {
  public:
    // A picture of size x size pixels whose pixel quantities are `unit` times
    // those of the window's picture.
    VectorSurface(int size, double unit);

    void setWindow(const ViewWindow& w) override;

    void cls() override;
    void setBackColor(Rgb c) override;

    using PictureSurface::line;
    void line(float x1, float y1, float x2, float y2, Rgb colour) override;
    // Each polyline as one run of the path, without the corners that lie
    // within a tenth of a pixel of the line through their neighbours kept:
    // a dense packing's small circles have many corners within one pixel. A
    // grain's far and near polylines, which run over each other but for the
    // piece that closes the outline, are drawn as the one closed ring.
    void polylines(const float* xs, const float* ys, int corners, int ways = 1) override;

    void setFontSize(int points) override;
    void printNumber(long long n) override;
    void printText(float x, float y, std::string_view text) override;
    void fillBox(float x1, float y1, float x2, float y2, Rgb colour) override;

    void fillOutline(const float* xs, const float* ys, int corners, int ways, int x, int y,
                     Rgb border) override;

    double unit() const { return unit_; }
    // Paints the picture onto [0, size) x [0, size) of the painter: the
    // background, the fills, then the lines and numbers in drawing order.
    void paint(QPainter& p) const;
    // The picture as an image of its size, with smooth edges or without.
    QImage toImage(bool antialias) const;

  protected:
    // paint() onto a page or drawing of the device; false when it failed.
    bool paintOnto(QPaintDevice& device) const;
    // The encoded file's `bytes` written whole at `path`; `notEncoded` is the
    // reason when there are none.
    static std::string writeEncoded(const std::string& path, const QByteArray& bytes,
                                    const char* notEncoded);

  private:
    struct Stroke {
        QPainterPath path;
        QColor colour;
        double width;
        bool filled = false; // the path's inside is painted, not its outline
    };
    struct Text {
        QPointF baseline;
        QString text;
        int pixelSize;
        QColor colour;
    };
    struct Fill {
        QPainterPath path;
        QColor colour;
    };
    struct Item {
        bool text;
        std::size_t index; // into strokes_ or texts_
    };

    QPointF toPixel(float x, float y) const;
    // The corners of polyline `way` in the painter's coordinates, repeated
    // ones once; false if one is no number or lies far outside, and the lines
    // must go one by one.
    bool mapped(const float* xs, const float* ys, int corners, int ways, int way,
                std::vector<QPointF>& out) const;
    // kept_: the corners without those within the tolerance of the line
    // through the corners kept around them.
    void simplify(const std::vector<QPointF>& corners);
    void addStroke(); // kept_ as one run of the stroke path
    void addText(QPointF topLeft, const QString& text);
    Stroke& strokeFor(Rgb colour);

    double kx_ = 1, ky_ = 1;
    Rgb back_ = 0xffffff;
    int fontPixels_ = 12;
    QPointF current_;
    std::vector<Stroke> strokes_;
    std::vector<Text> texts_;
    std::vector<Fill> fills_;
    std::vector<Item> items_;
    std::vector<QPointF> ringA_, ringB_, ring_, kept_;
    std::vector<int> match_;
    std::vector<int> stack_;
    std::vector<char> keep_;
};

// An SVG file of the picture, through Qt's SVG generator.
class SvgSurface final : public VectorSurface {
  public:
    using VectorSurface::VectorSurface;
    // The file's bytes; empty when the generator failed.
    QByteArray encode() const;
    // Writes the file whole or not at all. Empty string on success, otherwise the reason.
    [[nodiscard]] std::string write(const std::string& path) const;
};

// A one-page PDF file of the picture, through Qt's PDF writer; a pixel is a point.
class PdfSurface final : public VectorSurface {
  public:
    using VectorSurface::VectorSurface;
    // The file's bytes; empty when the writer failed.
    QByteArray encode() const;
    // Writes the file whole or not at all. Empty string on success, otherwise the reason.
    [[nodiscard]] std::string write(const std::string& path) const;
};

} // namespace granoscope
