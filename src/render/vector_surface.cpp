// SPDX-License-Identifier: MIT
#include "render/vector_surface.h"

#include "render/outline_ring.h"

#include "io/file_writing.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>

namespace granoscope {

namespace {

// Records drawing calls as lists and replays them later through a QPainter. Strokes and texts sit
// in separate vectors while items_ keeps the order they were drawn in; fills are kept apart,
// because paint() lays them beneath everything else. Coordinates pass from the user window through
// toPixel and end as whole tenths of a pixel in the paths, which paint() scales down again. Pen,
// brush, font size and window are read when a call is recorded, so they must be set before the
// drawing they are meant for. The SVG and PDF classes replay the same lists into a memory buffer
// and then write its bytes to a file.
constexpr double FarAway = 1e6; // pixel coordinates beyond this are clipped first

// Paths hold whole tenths of a pixel, painted scaled down: a vector file then
// writes short whole numbers, and a tenth of a pixel is below what shows.
constexpr double Fine = 10;

// 12.34 becomes 123 here and is painted at 12.3.
QPointF fine(QPointF p)
{
    return {std::nearbyint(p.x() * Fine), std::nearbyint(p.y() * Fine)};
}

// Liang-Barsky: keeps the part of a segment inside the rectangle; false when
// none is left. Needed only for ends far outside, which a path cannot hold.
bool clipSegment(double& x0, double& y0, double& x1, double& y1, double lo, double hi)
{
    // t0 and t1 bound the part of the segment still inside, as fractions of the way from the first
    // end to the second.
    double t0 = 0, t1 = 1;
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - lo, hi - x0, y0 - lo, hi - y0};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this side, so it is either wholly outside it or not limited
        // by it.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        // A negative p means the segment enters across this side, so it raises t0; a positive one
        // leaves and lowers t1. For x from -10 to 10 in 0 to 5, entry is at 0.5 and exit at 0.75,
        // which leaves x from 0 to 5.
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    // The new start waits in ax and ay because the new end is still computed from the old x0 and
    // y0.
    const double ax = x0 + t0 * dx, ay = y0 + t0 * dy;
    x1 = x0 + t1 * dx;
    y1 = y0 + t1 * dy;
    x0 = ax;
    y0 = ay;
    return std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) && std::isfinite(y1);
}

QColor colourOf(Rgb c)
{
    return QColor::fromRgb(0xff000000u | c);
}

QFont numberFont(int pixelSize, bool smooth = true)
{
    // The picture's Japanese sans; Noto Sans CJK stands in where that font is missing.
    QFont font(QStringLiteral("Noto Sans CJK JP"));
    font.setStyleHint(QFont::SansSerif);
    // QFont takes only pixel sizes above zero.
    font.setPixelSize(std::max(1, pixelSize));
    if (!smooth)
        font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

} // namespace

VectorSurface::VectorSurface(int size, double unit) : PictureSurface(size, unit)
{
    // The first window makes user coordinates equal to pixels: both factors are 1.
    setWindow({0, 0, static_cast<float>(size), static_cast<float>(size)});
}

void VectorSurface::setWindow(const ViewWindow& w)
{
    win_ = w;
    // Pixels per user unit: a window 2 wide on 533 pixels gives 266.5. A negative height makes ky_
    // negative, so y grows upwards. A zero width or height gives no finite factor, which the
    // drawing calls catch by testing the mapped points.
    kx_ = size_ / static_cast<double>(w.width);
    ky_ = size_ / static_cast<double>(w.height);
}

QPointF VectorSurface::toPixel(float x, float y) const
{
    // Widened to double before the subtraction, so a small difference between large coordinates
    // loses nothing more.
    return {(static_cast<double>(x) - win_.left) * kx_, (static_cast<double>(y) - win_.top) * ky_};
}

void VectorSurface::cls()
{
    strokes_.clear();
    texts_.clear();
    fills_.clear();
    items_.clear();
    // The current point goes back to pixel (0, 0); window, pen and font size stay.
    current_ = {};
}

void VectorSurface::setBackColor(Rgb c)
{
    back_ = c;
    cls();
}

// Lines in the same colour and width gather in one path as long as nothing else was drawn in
// between. A text or a filled box closes that run, since later lines must be painted over it. The
// reference holds only until strokes_ grows again.
VectorSurface::Stroke& VectorSurface::strokeFor(Rgb colour)
{
    const QColor c = colourOf(colour);
    const double width = drawWidth_ * unit_;
    if (!items_.empty() && !items_.back().text) {
        Stroke& last = strokes_[items_.back().index];
        if (!last.filled && last.colour == c && last.width == width)
            return last;
    }
    items_.push_back({false, strokes_.size()});
    strokes_.push_back({QPainterPath(), c, width});
    return strokes_.back();
}

void VectorSurface::line(float x1, float y1, float x2, float y2, Rgb colour)
{
    const QPointF a = toPixel(x1, y1), b = toPixel(x2, y2);
    // Set before the early returns, so a line that is not drawn still moves the current point. It
    // is kept in pixels, so a later setWindow does not shift it.
    current_ = b;
    if (x1 == x2 && y1 == y2) // a line to itself only moves the current point
        return;
    double ax = a.x(), ay = a.y(), bx = b.x(), by = b.y();
    if (!std::isfinite(ax) || !std::isfinite(ay) || !std::isfinite(bx) || !std::isfinite(by))
        return;
    // Cut ends lie a pen width and two pixels outside the picture, so their round caps do not
    // show.
    const double margin = drawWidth_ * unit_ + 2.0;
    if (std::max({std::fabs(ax), std::fabs(ay), std::fabs(bx), std::fabs(by)}) > FarAway &&
        !clipSegment(ax, ay, bx, by, -margin, size_ + margin))
        return;
    // Pixel k covers [k, k + 1) of the painter: its centre is k + 0.5.
    const QPointF from = fine({ax + 0.5, ay + 0.5}), to = fine({bx + 0.5, by + 0.5});
    // A line that starts where the path ended continues it, which gives a joined corner and a
    // shorter file. Both points are whole tenths, so the comparison is not upset by small rounding
    // differences.
    QPainterPath& path = strokeFor(colour).path;
    if (path.elementCount() == 0 || path.currentPosition() != from)
        path.moveTo(from);
    path.lineTo(to);
}

namespace {

// Corners closer than this (in pixels of the picture) to the line through the
// corners kept around them are left out.
constexpr double Tolerance = 0.1;

// The distance of p from the segment a-b, squared.
double distanceSquared(const QPointF& p, const QPointF& a, const QPointF& b)
{
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double length = dx * dx + dy * dy;
    // Two equal ends give t = 0, the distance from that point; a closed ring needs this, as its
    // first and last corners coincide. The clamp keeps to the segment: for p (5, 3) and a segment
    // from (0, 0) to (1, 0), t falls from 5 to 1 and the result is 16 + 9 = 25.
    double t = length > 0 ? ((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / length : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a.x() + t * dx - p.x(), ey = a.y() + t * dy - p.y();
    return ex * ex + ey * ey;
}

} // namespace

bool VectorSurface::mapped(const float* xs, const float* ys, int corners, int ways, int way,
                           std::vector<QPointF>& out) const
{
    // After a false return `out` holds only the corners before the bad one and must not be drawn.
    out.clear();
    for (int k = 0; k < corners; ++k) {
        // With two ways, corner 3 of polyline 1 is at index 3 * 2 + 1 = 7.
        const QPointF p = toPixel(xs[k * ways + way], ys[k * ways + way]);
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || std::fabs(p.x()) > FarAway ||
            std::fabs(p.y()) > FarAway)
            return false;
        // Pixel k covers [k, k + 1) of the painter: its centre is k + 0.5.
        const QPointF at(p.x() + 0.5, p.y() + 0.5);
        // A corner repeated is a line to itself: it draws nothing.
        if (out.empty() || out.back() != at)
            out.push_back(at);
    }
    return true;
}

void VectorSurface::simplify(const std::vector<QPointF>& in)
{
    // Douglas-Peucker: between two kept corners, the farthest one beyond the
    // tolerance is kept and both halves are looked at again.
    kept_.clear();
    const int n = static_cast<int>(in.size());
    // Nothing can be left out of two corners or fewer, and the code below needs a first and a last
    // one.
    if (n < 3) {
        kept_ = in;
        return;
    }
    std::vector<char>& keep = keep_;
    keep.assign(static_cast<std::size_t>(n), 0);
    keep.front() = keep.back() = 1;
    // Ranges wait on an explicit stack as pairs, first then last, and are popped in reverse.
    // However many corners there are, no recursion deepens the call stack.
    stack_.assign({0, n - 1});
    while (!stack_.empty()) {
        const int last = stack_.back();
        stack_.pop_back();
        const int first = stack_.back();
        stack_.pop_back();
        // Starting at the squared tolerance, 0.01, means only a corner beyond it can win. Of (0,
        // 0), (1, 0.05), (2, 0) the middle one has 0.0025 and goes; at (1, 0.5) it has 0.25 and
        // stays.
        double farthest = Tolerance * Tolerance;
        int at = -1;
        for (int k = first + 1; k < last; ++k) {
            const double d = distanceSquared(in[k], in[first], in[last]);
            if (d > farthest) {
                farthest = d;
                at = k;
            }
        }
        // All corners between first and last are close enough, so none of them is marked.
        if (at < 0)
            continue;
        keep[static_cast<std::size_t>(at)] = 1;
        stack_.insert(stack_.end(), {first, at, at, last});
    }
    for (int k = 0; k < n; ++k)
        if (keep[static_cast<std::size_t>(k)])
            kept_.push_back(in[k]);
    // Corners within the tolerance of one point still draw a dot.
    if (kept_.size() == 2 && kept_[0] == kept_[1]) {
        const auto other =
            std::find_if(in.begin(), in.end(), [&](const QPointF& p) { return p != kept_[0]; });
        if (other != in.end())
            kept_.insert(kept_.begin() + 1, *other);
    }
}

void VectorSurface::polylines(const float* xs, const float* ys, int corners, int ways)
{
    if (corners < 2 || ways < 1)
        return;
    // The last corner of the last polyline, where drawing line by line would leave the current
    // point: index 7 for 4 corners and 2 ways.
    const int last = corners * ways - 1;
    // A grain's far and near polylines go round its outline from opposite
    // sides, most of the way over each other: drawn once as the closed ring.
    if (ways == 2 && mapped(xs, ys, corners, 2, 0, ringA_) &&
        mapped(xs, ys, corners, 2, 1, ringB_) && mergeOutlineRing(ringA_, ringB_, ring_, match_)) {
        // The ring does not repeat its first corner, so it is added here to draw the closing edge.
        ring_.push_back(ring_.front());
        simplify(ring_);
        addStroke();
        current_ = toPixel(xs[last], ys[last]);
        return;
    }
    for (int w = 0; w < ways; ++w) {
        // One corner that cannot be mapped sends the whole polyline through line(), which clips
        // far ends and drops only the lines whose ends are not finite.
        if (!mapped(xs, ys, corners, ways, w, ringA_)) {
            for (int k = 1; k < corners; ++k)
                line(xs[(k - 1) * ways + w], ys[(k - 1) * ways + w], xs[k * ways + w],
                     ys[k * ways + w], fore_);
            continue;
        }
        if (ringA_.size() < 2)
            continue; // corners that are one point draw nothing, as lines to themselves
        simplify(ringA_);
        addStroke();
    }
    // addStroke() leaves the current point alone, so it is set once here, whether or not anything
    // was drawn.
    current_ = toPixel(xs[last], ys[last]);
}

// Needs a kept_ with at least one corner and rounds it in place, so each call must follow its own
// simplify(). Rounding comes after it so that the tolerance is measured on the exact corners.
void VectorSurface::addStroke()
{
    QPainterPath& path = strokeFor(fore_).path;
    for (QPointF& corner : kept_)
        corner = fine(corner);
    if (path.elementCount() == 0 || path.currentPosition() != kept_.front())
        path.moveTo(kept_.front());
    for (std::size_t k = 1; k < kept_.size(); ++k)
        path.lineTo(kept_[k]);
}

void VectorSurface::setFontSize(int points)
{
    // Points to pixels at 96 to the inch: 9 points give 12 pixels. The unit is applied later, in
    // addText().
    fontPixels_ = std::max(1, static_cast<int>(std::lround(points * 96.0 / 72.0)));
}

void VectorSurface::addText(QPointF topLeft, const QString& text)
{
    // Text is not clipped: with its corner out of range it is left out whole.
    if (!std::isfinite(topLeft.x()) || !std::isfinite(topLeft.y()) ||
        std::fabs(topLeft.x()) > FarAway || std::fabs(topLeft.y()) > FarAway)
        return;
    const int pixels = std::max(1, static_cast<int>(std::lround(fontPixels_ * unit_)));
    // drawText() places text by its baseline, so the top-left corner is moved down by the ascent
    // of the font at the size it will be painted in.
    const double ascent = QFontMetricsF(numberFont(pixels)).ascent();
    items_.push_back({true, texts_.size()});
    texts_.push_back({QPointF(topLeft.x(), topLeft.y() + ascent), text, pixels, colourOf(fore_)});
}

void VectorSurface::printNumber(long long n)
{
    // 7 is written as " 7" and -7 as "-7". The current point does not advance.
    addText(current_, (n >= 0 ? QStringLiteral(" ") : QString()) + QString::number(n));
}

void VectorSurface::printText(float x, float y, std::string_view text)
{
    addText(toPixel(x, y), QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void VectorSurface::fillBox(float x1, float y1, float x2, float y2, Rgb colour)
{
    const QPointF a = toPixel(x1, y1), b = toPixel(x2, y2);
    // A single corner out of range drops the whole box.
    for (const double v : {a.x(), a.y(), b.x(), b.y()})
        if (!std::isfinite(v) || std::fabs(v) > FarAway)
            return;
    // The pixels from corner to corner, both included, as the bitmap fills them.
    QPainterPath path;
    // Edges, not centres, are wanted here, so no half pixel is added: pixels 2 to 5 cover 2 to 6
    // of the painter. The minimum and maximum allow the corners in any order, as when y grows
    // upwards.
    path.addRect(QRectF(fine({std::min(a.x(), b.x()), std::min(a.y(), b.y())}),
                        fine({std::max(a.x(), b.x()) + 1, std::max(a.y(), b.y()) + 1})));
    // Recorded among the strokes and not the fills, so it hides what was drawn before it and lies
    // under what follows.
    items_.push_back({false, strokes_.size()});
    strokes_.push_back({path, colourOf(colour), 0, true});
}

// The start pixel only decides whether there is a fill at all; its extent comes from the polygons,
// not from the border colour. A fill style other than 0 draws nothing.
void VectorSurface::fillOutline(const float* xs, const float* ys, int corners, int ways, int x,
                                int y, Rgb border)
{
    (void)border;
    // The flood fill starts only from a pixel of the picture.
    if (fillStyle_ != 0 || corners < 2 || ways < 1 || x < 0 || y < 0 || x >= size_ || y >= size_)
        return;
    const QColor c = colourOf(fill_);
    // Consecutive grains of one colour share a path.
    if (fills_.empty() || fills_.back().colour != c)
        fills_.push_back({QPainterPath(), c});
    QPainterPath& path = fills_.back().path;
    // Under the odd-even rule, the default of QPainterPath, an area covered by two polygons of a
    // shared path would stay empty.
    path.setFillRule(Qt::WindingFill);
    // Overwrites kept_ and needs at least one corner, which the call for single polylines checks
    // first.
    const auto addPolygon = [&](const std::vector<QPointF>& corners) {
        simplify(corners);
        path.moveTo(fine(kept_.front()));
        for (std::size_t k = 1; k < kept_.size(); ++k)
            path.lineTo(fine(kept_[k]));
        path.closeSubpath();
    };
    // The far and near polygons of a grain are one ring where they overlap.
    if (ways == 2 && mapped(xs, ys, corners, 2, 0, ringA_) &&
        mapped(xs, ys, corners, 2, 1, ringB_) && mergeOutlineRing(ringA_, ringB_, ring_, match_)) {
        addPolygon(ring_);
        return;
    }
    for (int w = 0; w < ways; ++w) {
        if (mapped(xs, ys, corners, ways, w, ringA_)) {
            if (!ringA_.empty())
                addPolygon(ringA_);
            continue;
        }
        // With a corner out of range the polygon is built from the remaining ones, its neighbours
        // joined directly and nothing simplified.
        bool started = false;
        for (int k = 0; k < corners; ++k) {
            const QPointF p = toPixel(xs[k * ways + w], ys[k * ways + w]);
            if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || std::fabs(p.x()) > FarAway ||
                std::fabs(p.y()) > FarAway)
                continue;
            const QPointF at = fine({p.x() + 0.5, p.y() + 0.5});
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
}

void VectorSurface::paint(QPainter& p) const
{
    p.save();
    // Read from the caller's painter, so numbers follow the choice made for it.
    const bool smooth = p.testRenderHint(QPainter::TextAntialiasing);
    const QRectF picture(0, 0, size_, size_);
    p.setClipRect(picture);
    p.fillRect(picture, colourOf(back_));
    p.setPen(Qt::NoPen);
    const QTransform pixels = p.worldTransform();
    // The left factor applies first: tenths become pixels, then the caller's own transform acts,
    // so a picture painted onto a scaled painter keeps its place.
    const QTransform fineUnits = QTransform::fromScale(1 / Fine, 1 / Fine) * pixels;
    p.setWorldTransform(fineUnits);
    for (const Fill& f : fills_) {
        p.setBrush(f.colour);
        p.drawPath(f.path);
    }
    // Without this the last fill colour would also flood the inside of the stroked paths.
    p.setBrush(Qt::NoBrush);
    // Texts are recorded in pixels, so this is the resting transform and each path switches to
    // tenths and back.
    p.setWorldTransform(pixels);
    for (const Item& item : items_) {
        if (item.text) {
            const Text& t = texts_[item.index];
            p.setFont(numberFont(t.pixelSize, smooth));
            p.setPen(t.colour);
            p.drawText(t.baseline, t.text);
        } else {
            const Stroke& s = strokes_[item.index];
            p.setWorldTransform(fineUnits);
            if (s.filled) {
                p.fillPath(s.path, s.colour);
            } else {
                // The pen is scaled down with the path, so its width goes up by the same factor:
                // 1.5 becomes 15 tenths.
                p.setPen(
                    QPen(s.colour, s.width * Fine, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                p.drawPath(s.path);
            }
            p.setWorldTransform(pixels);
        }
    }
    p.restore();
}

QImage VectorSurface::toImage(bool antialias) const
{
    QImage image(size_, size_, QImage::Format_RGB32);
    image.fill(colourOf(back_));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, antialias);
    p.setRenderHint(QPainter::TextAntialiasing, antialias);
    paint(p);
    // The painter must let go of the image before it is returned.
    p.end();
    return image;
}

bool VectorSurface::paintOnto(QPaintDevice& device) const
{
    QPainter p;
    if (!p.begin(&device))
        return false;
    paint(p);
    // Ending the painter is what completes an SVG or PDF, so the bytes are whole only after this.
    return p.end();
}

std::string VectorSurface::writeEncoded(const std::string& path, const QByteArray& bytes,
                                        const char* notEncoded)
{
    // Returning here means a failed encoding does not touch the file at `path`.
    if (bytes.isEmpty())
        return notEncoded;
    return writeFileWhole(path, std::string_view(bytes.constData(), bytes.size()));
}

QByteArray SvgSurface::encode() const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(QSize(pixelWidth(), pixelHeight()));
    // The view box equals the size, so one drawing unit is one pixel.
    svg.setViewBox(QRect(0, 0, pixelWidth(), pixelHeight()));
    svg.setResolution(96); // a pixel is a CSS pixel
    svg.setTitle(QStringLiteral("Granoscope picture"));
    // Whatever reached the buffer by then is discarded, since callers take empty bytes as the
    // failure.
    if (!paintOnto(svg))
        return {};
    return bytes;
}

std::string SvgSurface::write(const std::string& path) const
{
    return writeEncoded(path, encode(), "the picture could not be encoded as SVG");
}

QByteArray PdfSurface::encode() const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The inner block destroys the writer before the bytes are returned and while its buffer
        // still exists.
        QPdfWriter pdf(&buffer);
        pdf.setResolution(72); // a pixel is a point
        // An exact match keeps the page at the picture's size instead of snapping it to a standard
        // size close to it.
        pdf.setPageSize(QPageSize(QSizeF(pixelWidth(), pixelHeight()), QPageSize::Point, QString(),
                                  QPageSize::ExactMatch));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setCreator(QStringLiteral("Granoscope"));
        if (!paintOnto(pdf))
            return {};
    }
    return bytes;
}

std::string PdfSurface::write(const std::string& path) const
{
    return writeEncoded(path, encode(), "the picture could not be encoded as PDF");
}

} // namespace granoscope
