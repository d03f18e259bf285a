// SPDX-License-Identifier: MIT
#include "render/smooth_surface.h"

#include "render/outline_ring.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace granoscope {

namespace {

// Draws the scene with Qt's antialiasing on two images of the same size: fills go to the opaque
// base_, while lines, numbers and boxes go to the transparent ink_. toImage() lays ink_ over a
// copy of base_, so a fill cannot cover a line, whichever was drawn first. User coordinates pass
// through toPixel() and near() before they reach a painter. The painters are opened on first use
// and stay open between calls; endPainters() must close them before the images are refilled,
// copied or destroyed.
constexpr double FarAway = 1e6; // pixel coordinates beyond this are left out

QColor colourOf(Rgb c)
{
    return QColor::fromRgb(0xff000000u | c);
}

// A NaN or infinite coordinate fails here too, so callers need no separate test for it.
bool near(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y()) && std::fabs(p.x()) <= FarAway &&
           std::fabs(p.y()) <= FarAway;
}

} // namespace

// Until a caller sets another window, one user unit is one pixel. cls() is needed because a new
// QImage of a given size starts with undefined pixels.
SmoothSurface::SmoothSurface(int size, double unit)
    : PictureSurface(size, unit), base_(size, size, QImage::Format_RGB32),
      ink_(size, size, QImage::Format_ARGB32_Premultiplied)
{
    setWindow({0, 0, static_cast<float>(size), static_cast<float>(size)});
    cls();
}

// A QPainter has to end before the image it paints on goes away, whatever order the members are
// destroyed in.
SmoothSurface::~SmoothSurface()
{
    endPainters();
}

void SmoothSurface::endPainters() const
{
    if (basePainter_) {
        basePainter_->end();
        basePainter_.reset();
    }
    if (inkPainter_) {
        inkPainter_->end();
        inkPainter_.reset();
    }
}

QPainter& SmoothSurface::ink()
{
    if (!inkPainter_) {
        inkPainter_ = std::make_unique<QPainter>(&ink_);
        inkPainter_->setRenderHint(QPainter::Antialiasing, true);
        inkPainter_->setRenderHint(QPainter::TextAntialiasing, true);
        inkPainter_->setBrush(Qt::NoBrush);
        // A new painter has Qt's default pen, so the remembered one no longer holds; width 0 makes
        // the next setPen() install its pen.
        penWidth_ = 0;
    }
    return *inkPainter_;
}

QPainter& SmoothSurface::base()
{
    if (!basePainter_) {
        basePainter_ = std::make_unique<QPainter>(&base_);
        basePainter_->setRenderHint(QPainter::Antialiasing, true);
        // Without a pen a fill has no edge of its own; the outline is drawn separately on ink_.
        basePainter_->setPen(Qt::NoPen);
    }
    return *basePainter_;
}

// Only later drawing uses the new scale. With size_ 600 and a window 20 units wide, kx_ is 30
// pixels per unit.
void SmoothSurface::setWindow(const ViewWindow& w)
{
    win_ = w;
    kx_ = size_ / static_cast<double>(w.width);
    ky_ = size_ / static_cast<double>(w.height);
}

QPointF SmoothSurface::toPixel(float x, float y) const
{
    // Pixel k covers [k, k + 1): its centre is k + 0.5.
    return {(static_cast<double>(x) - win_.left) * kx_ + 0.5,
            (static_cast<double>(y) - win_.top) * ky_ + 0.5};
}

void SmoothSurface::cls()
{
    endPainters();
    base_.fill(colourOf(back_));
    ink_.fill(Qt::transparent);
    current_ = {};
}

// The colour takes effect by clearing, so everything drawn so far is lost, and current_ returns to
// the origin.
void SmoothSurface::setBackColor(Rgb c)
{
    back_ = c;
    cls();
}

void SmoothSurface::setPen(Rgb colour)
{
    // Mitred corners: a round join costs an arc at every corner of every
    // outline, and the corners of a grain's outline turn by a few degrees,
    // where a mitre and a round join differ by a hundredth of the pen.
    if (penWidth_ == drawWidth_ && penColour_ == colour)
        return;
    ink().setPen(
        QPen(colourOf(colour), drawWidth_ * unit_, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin));
    penWidth_ = drawWidth_;
    penColour_ = colour;
}

void SmoothSurface::line(float x1, float y1, float x2, float y2, Rgb colour)
{
    const QPointF a = toPixel(x1, y1), b = toPixel(x2, y2);
    // current_ is kept without the half-pixel shift of toPixel(), and it moves even when the line
    // itself is left out below.
    current_ = b - QPointF(0.5, 0.5);
    if ((x1 == x2 && y1 == y2) || !near(a) || !near(b))
        return;
    setPen(colour);
    ink().drawLine(a, b);
}

// Picks one polyline out of interleaved corners: with ways 2 and way 1, corners 0, 1, 2 are read
// from indices 1, 3, 5. Consecutive corners on the same pixel position are stored once. On false,
// `out` holds only the corners before the one that was too far away.
bool SmoothSurface::mapped(const float* xs, const float* ys, int corners, int ways, int way,
                           std::vector<QPointF>& out) const
{
    out.clear();
    for (int k = 0; k < corners; ++k) {
        const QPointF at = toPixel(xs[k * ways + way], ys[k * ways + way]);
        if (!near(at))
            return false;
        if (out.empty() || out.back() != at)
            out.push_back(at);
    }
    return true;
}

// The && chain stops at the first failure, so ring_ may be used only after true. On false the
// callers handle each polyline by itself.
bool SmoothSurface::outlineRing(const float* xs, const float* ys, int corners, int ways)
{
    return ways == 2 && mapped(xs, ys, corners, 2, 0, ringA_) &&
           mapped(xs, ys, corners, 2, 1, ringB_) && mergeOutlineRing(ringA_, ringB_, ring_, match_);
}

void SmoothSurface::polylines(const float* xs, const float* ys, int corners, int ways)
{
    if (corners < 2 || ways < 1)
        return;
    setPen(fore_);
    QPainter& p = ink();
    // The last corner of the last polyline: 3 corners in 2 ways give index 5, which is k = 2, w =
    // 1. Both exits leave current_ there, as if the lines had been drawn one by one.
    const int last = corners * ways - 1;
    // A grain's far and near polylines: one closed ring, with neither ends nor overlaps.
    if (outlineRing(xs, ys, corners, ways)) {
        p.drawPolygon(ring_.data(), static_cast<int>(ring_.size()));
        current_ = toPixel(xs[last], ys[last]) - QPointF(0.5, 0.5);
        return;
    }
    for (int w = 0; w < ways; ++w) {
        points_.clear();
        for (int k = 0; k < corners; ++k) {
            const float x = xs[k * ways + w], y = ys[k * ways + w];
            const QPointF at = toPixel(x, y);
            if (!near(at)) {
                // A corner that cannot be drawn ends the run of lines before it.
                if (points_.size() >= 2)
                    p.drawPolyline(points_.data(), static_cast<int>(points_.size()));
                points_.clear();
                continue;
            }
            points_.push_back(at);
        }
        if (points_.size() >= 2)
            p.drawPolyline(points_.data(), static_cast<int>(points_.size()));
    }
    current_ = toPixel(xs[last], ys[last]) - QPointF(0.5, 0.5);
}

void SmoothSurface::setFontSize(int points)
{
    // Points become pixels at 96 per inch, so 9 points give 12; drawText() then scales by unit_.
    fontPixels_ = std::max(1, static_cast<int>(std::lround(points * 96.0 / 72.0)));
}

void SmoothSurface::drawText(QPointF at, const QString& text)
{
    if (!near(at))
        return;
    const int pixels = std::max(1, static_cast<int>(std::lround(fontPixels_ * unit_)));
    // The picture's Japanese sans; Noto Sans CJK stands in where that font is missing.
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixels);
    // `at` is the top left of the text, but QPainter places text by its baseline, hence the ascent
    // added below.
    const double ascent = QFontMetricsF(font).ascent();
    QPainter& p = ink();
    p.setFont(font);
    p.setPen(colourOf(fore_));
    // The text pen replaced the line pen in the same painter. Without this reset, setPen() could
    // take the old pen as still set and draw lines with the text's.
    penWidth_ = 0;
    p.drawText(QPointF(at.x(), at.y() + ascent), text);
}

// A number that is not negative gets a space where the minus sign would stand: 7 prints as " 7",
// -7 as "-7". current_ does not advance, so a second number would land on the first.
void SmoothSurface::printNumber(long long n)
{
    drawText(current_, (n >= 0 ? QStringLiteral(" ") : QString()) + QString::number(n));
}

void SmoothSurface::printText(float x, float y, std::string_view text)
{
    drawText(toPixel(x, y) - QPointF(0.5, 0.5),
             QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void SmoothSurface::fillBox(float x1, float y1, float x2, float y2, Rgb colour)
{
    const QPointF a = toPixel(x1, y1) - QPointF(0.5, 0.5), b = toPixel(x2, y2) - QPointF(0.5, 0.5);
    if (!near(a) || !near(b))
        return;
    // The pixels from corner to corner, both included, as the bitmap fills them.
    const QRectF box(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                     QPointF(std::max(a.x(), b.x()) + 1, std::max(a.y(), b.y()) + 1));
    ink().fillRect(box, colourOf(colour));
}

// The shape is filled from its corners, not by spreading from (x, y); that point only decides
// whether anything is filled at all.
void SmoothSurface::fillOutline(const float* xs, const float* ys, int corners, int ways, int x,
                                int y, Rgb border)
{
    (void)border;
    // The flood fill starts only from a pixel of the picture.
    if (fillStyle_ != 0 || corners < 2 || ways < 1 || x < 0 || y < 0 || x >= size_ || y >= size_)
        return;
    if (outlineRing(xs, ys, corners, ways)) {
        QPainter& p = base();
        p.setBrush(colourOf(fill_));
        p.drawPolygon(ring_.data(), static_cast<int>(ring_.size()), Qt::WindingFill);
        return;
    }
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (int w = 0; w < ways; ++w) {
        bool started = false;
        for (int k = 0; k < corners; ++k) {
            const QPointF at = toPixel(xs[k * ways + w], ys[k * ways + w]);
            // A corner too far away is skipped and its neighbours are joined directly, unlike in
            // polylines(), where it breaks the line: a fill needs a closed shape.
            if (!near(at))
                continue;
            if (started) {
                path.lineTo(at);
            } else {
                path.moveTo(at);
                started = true;
            }
        }
        if (started)
            path.closeSubpath();
    }
    QPainter& p = base();
    p.setBrush(colourOf(fill_));
    p.drawPath(path);
}

QImage SmoothSurface::toImage() const
{
    // This ends pending painting on both images. Drawing may go on afterwards, as ink() and base()
    // open new painters on the same pixels.
    endPainters();
    // Merging into a copy keeps base_ free of lines, so later fills still go beneath them.
    QImage image = base_.copy();
    {
        QPainter p(&image);
        p.drawImage(0, 0, ink_);
    }
    return image;
}

} // namespace granoscope
