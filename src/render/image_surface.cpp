// SPDX-License-Identifier: MIT
#include "render/image_surface.h"

#include "simd/cpu.h"
#include "simd/kernels.h"

#include <QFontMetrics>
#include <QPen>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <new>
#include <type_traits>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace granoscope {

namespace {

constexpr double FarAway = 1e6; // pixel coordinates beyond this are clipped in double first
constexpr long long EdgeAnswerReach = 1 << 19; // farther ends go to the painter

// Clips a segment to a rectangle; false when nothing is left. An end outside
// is moved onto the border it lies beyond, measured from the other end along
// the slope (Cohen-Sutherland). A clip by a fraction of the whole segment loses
// the visible part when the other end lies 1e30 pixels away; this keeps it.
bool clipToRect(double& x0, double& y0, double& x1, double& y1, double lo_x, double lo_y,
                double hi_x, double hi_y)
{
    auto outcode = [&](double x, double y) {
        return (x < lo_x ? 1 : x > hi_x ? 2 : 0) | (y < lo_y ? 4 : y > hi_y ? 8 : 0);
    };
    int c0 = outcode(x0, y0), c1 = outcode(x1, y1);
    // Each pass puts one end on one border; a segment that meets the rectangle
    // is settled within four passes, one that misses it is found out soon after.
    for (int pass = 0; pass < 8 && (c0 | c1) != 0; ++pass) {
        if (c0 & c1)
            return false;
        const bool first = c0 != 0;
        double& x = first ? x0 : x1;
        double& y = first ? y0 : y1;
        const double ox = first ? x1 : x0, oy = first ? y1 : y0;
        const int c = first ? c0 : c1;
        if (c & 3) {
            const double bx = (c & 1) ? lo_x : hi_x;
            y = oy + (bx - ox) * ((y - oy) / (x - ox));
            x = bx;
        } else {
            const double by = (c & 4) ? lo_y : hi_y;
            x = ox + (by - oy) * ((x - ox) / (y - oy));
            y = by;
        }
        (first ? c0 : c1) = outcode(x, y);
    }
    return (c0 | c1) == 0 && std::isfinite(x0) && std::isfinite(y0) && std::isfinite(x1) &&
           std::isfinite(y1);
}

// The pixel of a 2-pixel row or column that the painter decides by the
// line's place, counted from the line's first end: below the left end of a
// row, below the lower end of a column.
struct EdgePixel {
    long long x, y;
};
inline EdgePixel edgePixelOf(long long dx, long long dy)
{
    return dy == 0 ? EdgePixel{std::min(0LL, dx), 1} : EdgePixel{0, std::max(0LL, dy) + 1};
}

// floor(v + 0.5) without a library call: pixel coordinates are small here.
inline long long roundPixel(double v)
{
    const double h = v + 0.5;
    long long i = static_cast<long long>(h);
    if (static_cast<double>(i) > h)
        --i;
    return i;
}

} // namespace

Rgb QBColor(int n)
{
    static constexpr Rgb palette[16] = {
        RGB(0, 0, 0),       RGB(0, 0, 128),   RGB(0, 128, 0),   RGB(0, 128, 128),
        RGB(128, 0, 0),     RGB(128, 0, 128), RGB(128, 128, 0), RGB(192, 192, 192),
        RGB(128, 128, 128), RGB(0, 0, 255),   RGB(0, 255, 0),   RGB(0, 255, 255),
        RGB(255, 0, 0),     RGB(255, 0, 255), RGB(255, 255, 0), RGB(255, 255, 255)};
    return palette[n & 15];
}

ImageSurface::ImageSurface(int width, int height, double unit)
    : w_(width), h_(height), wide_(width), high_(height),
      pixels_(static_cast<std::size_t>(width) * height, 0xffffffffu), px_(pixels_.data()),
      bandSpan_(pixels_.size()), bandBottom_(height), unit_(unit)
{
    setWideVectors(true);
    view_ = std::make_unique<QImage>(reinterpret_cast<uchar*>(pixels_.data()), w_, h_, w_ * 4,
                                     QImage::Format_RGB32);
    setWindow({0, 0, static_cast<float>(w_), static_cast<float>(h_)});
}

void ImageSurface::FreeDeleter::operator()(void* p) const
{
    std::free(p);
}

ImageSurface::ImageSurface(const ImageSurface& picture, std::uint32_t* pixels, bool ink, int top,
                           int bottom)
    : w_(picture.w_), h_(picture.h_), wide_(picture.wide_), high_(picture.high_), px_(pixels),
      bandBegin_(static_cast<std::size_t>(top) * picture.w_),
      bandSpan_(static_cast<std::size_t>(bottom - top) * picture.w_), bandTop_(top),
      bandBottom_(bottom), ink_(ink), unit_(picture.unit_)
{
    uchar* target = reinterpret_cast<uchar*>(pixels);
    if (ink) {
        // The painter's lines and numbers land here first; the pages of rows
        // outside the band are never touched, so never take memory.
        const std::size_t bytes = static_cast<std::size_t>(w_) * h_ * 4;
        inkPicture_.reset(static_cast<std::uint32_t*>(std::calloc(bytes ? bytes : 1, 1)));
        if (!inkPicture_)
            throw std::bad_alloc();
        target = reinterpret_cast<uchar*>(inkPicture_.get());
    }
    view_ = std::make_unique<QImage>(target, w_, h_, w_ * 4, QImage::Format_RGB32);
    copyStateFrom(picture);
}

void ImageSurface::copyStateFrom(const ImageSurface& o)
{
    setWindow(o.win_);
    vectorBits_ = o.vectorBits_;
    stamps_on_ = o.stamps_on_;
    back_ = o.back_;
    fore_ = o.fore_;
    fill_ = o.fill_;
    fillStyle_ = o.fillStyle_;
    drawWidth_ = o.drawWidth_;
    lineWidth_ = o.lineWidth_;
    fontPixels_ = o.fontPixels_;
    curX_ = o.curX_;
    curY_ = o.curY_;
}

void ImageSurface::prepareBands(int bands, bool ink)
{
    bands = std::clamp(bands, 1, std::max(1, h_));
    const std::size_t n = static_cast<std::size_t>(w_) * h_;
    if (ink && inkMarks_.size() != n) {
        inkMarks_.assign(n, 0);
        bands_[1].clear();
    }
    auto& set = bands_[ink];
    if (set.size() != static_cast<std::size_t>(bands)) {
        set.clear();
        for (int k = 0; k < bands; ++k) {
            const int top = static_cast<int>(static_cast<long long>(k) * h_ / bands);
            const int bottom = static_cast<int>(static_cast<long long>(k + 1) * h_ / bands);
            set.push_back(std::unique_ptr<ImageSurface>(
                new ImageSurface(*this, ink ? inkMarks_.data() : px_, ink, top, bottom)));
        }
    }
    bandsInk_ = ink;
    for (std::size_t k = 0; k < set.size(); ++k) {
        ImageSurface& b = *set[k];
        b.copyStateFrom(*this);
        b.inkStamp_ = 1;
        b.inkFills_.clear();
        b.keepsFills_ = ink && k == 0;
    }
}

void ImageSurface::fillFromInk()
{
    if (bands_[1].empty())
        return;
    const Rgb fill = fill_;
    const int style = fillStyle_;
    for (const InkFill& f : bands_[1][0]->inkFills_) {
        fill_ = f.fill;
        fillStyle_ = f.style;
        floodFillOver(f.x, f.y, f.border, inkMarks_.data(), f.limit);
    }
    fill_ = fill;
    fillStyle_ = style;
}

void ImageSurface::composeInk(int k)
{
    if (static_cast<std::size_t>(k) >= bands_[1].size())
        return;
    const ImageSurface& b = *bands_[1][static_cast<std::size_t>(k)];
    const std::uint32_t argb = 0xff000000u | fore_;
    std::uint32_t* marks = inkMarks_.data();
    const std::size_t end = b.bandBegin_ + b.bandSpan_;
    for (std::size_t i = b.bandBegin_; i < end; ++i) {
        if (marks[i] != 0) {
            px_[i] = argb;
            marks[i] = 0;
        }
    }
}

void ImageSurface::discardInk()
{
    std::fill(inkMarks_.begin(), inkMarks_.end(), 0u);
}

void ImageSurface::takePenFrom(bool ink, int k)
{
    const ImageSurface& b = *bands_[ink][static_cast<std::size_t>(k)];
    curX_ = b.curX_;
    curY_ = b.curY_;
    drawWidth_ = b.drawWidth_;
    lineWidth_ = b.lineWidth_;
    fill_ = b.fill_;
    fillStyle_ = b.fillStyle_;
    fontPixels_ = b.fontPixels_;
}

void ImageSurface::putRun(std::size_t from, std::size_t to, std::uint32_t argb)
{
    if (!ink_) {
        std::fill(px_ + from, px_ + to + 1, argb);
        return;
    }
    for (std::size_t i = from; i <= to; ++i)
        if (px_[i] == 0)
            px_[i] = inkStamp_;
}

void ImageSurface::takePainterInk(long long top, long long bottom)
{
    top = std::max<long long>(top, bandTop_);
    bottom = std::min<long long>(bottom, bandBottom_ - 1);
    std::uint32_t* drawn = inkPicture_.get();
    for (long long y = top; y <= bottom; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * w_;
        for (std::size_t i = row; i < row + static_cast<std::size_t>(w_); ++i) {
            if (drawn[i] != 0) {
                put(i, 0);
                drawn[i] = 0;
            }
        }
    }
}

ImageSurface::~ImageSurface()
{
    endPainter();
}

QPainter& ImageSurface::painter()
{
    if (!painter_) {
        painter_ = std::make_unique<QPainter>(view_.get());
        penWidth_ = 0;
        painter_->setRenderHint(QPainter::Antialiasing, false);
        painter_->setRenderHint(QPainter::TextAntialiasing, false);
        if (bandTop_ != 0 || bandBottom_ != h_)
            painter_->setClipRect(QRect(0, bandTop_, w_, bandBottom_ - bandTop_));
    }
    return *painter_;
}

void ImageSurface::endPainter() const
{
    if (painter_) {
        painter_->end();
        painter_.reset();
    }
}

int ImageSurface::scaledPixels(int windowPixels) const
{
    const double v = windowPixels * unit_;
    return v < 1.5 ? 1 : v > 1e6 ? 1000000 : static_cast<int>(std::lround(v));
}

void ImageSurface::cls()
{
    std::fill(pixels_.begin(), pixels_.end(), 0xff000000u | back_);
    curX_ = curY_ = 0;
}

void ImageSurface::setBackColor(Rgb c)
{
    back_ = c;
    cls();
}

void ImageSurface::setWindow(const ViewWindow& w)
{
    win_ = w;
    kx_ = w_ / static_cast<double>(w.width);
    ky_ = h_ / static_cast<double>(w.height);
    left_ = w.left;
    top_ = w.top;
}

void ImageSurface::anyLine(float x1, float y1, float x2, float y2, Rgb colour)
{
    double px0 = toPixelX(x1), py0 = toPixelY(y1);
    double px1 = toPixelX(x2), py1 = toPixelY(y2);
    const bool moveOnly = x1 == x2 && y1 == y2; // a line to itself only moves the current point
    curX_ = px1;
    curY_ = py1;
    if (moveOnly || !std::isfinite(px0) || !std::isfinite(py0) || !std::isfinite(px1) ||
        !std::isfinite(py1))
        return;
    const std::uint32_t argb = 0xff000000u | colour;
    if (lineWidth_ <= 1) {
        if (std::fabs(px0) > FarAway || std::fabs(py0) > FarAway || std::fabs(px1) > FarAway ||
            std::fabs(py1) > FarAway) {
            if (!clipToRect(px0, py0, px1, py1, -2.0, -2.0, w_ + 1.0, h_ + 1.0))
                return;
        }
        pixelLine(roundPixel(px0), roundPixel(py0), roundPixel(px1), roundPixel(py1), argb);
        return;
    }
    const double margin = lineWidth_ + 2.0;
    if (!clipToRect(px0, py0, px1, py1, -margin, -margin, w_ + margin, h_ + margin))
        return;
    if (stampedLine(roundPixel(px0), roundPixel(py0), roundPixel(px1), roundPixel(py1), argb))
        return;
    // Rows the pen may reach: a band leaves a line wholly outside its rows.
    const double reachTop = std::min(py0, py1) - lineWidth_ - 2.0;
    const double reachBottom = std::max(py0, py1) + lineWidth_ + 2.0;
    if (reachBottom < bandTop_ || reachTop >= bandBottom_)
        return;
    QPainter& p = painter();
    // Force lines come in runs of one pen: set it only when it changes.
    if (penWidth_ != lineWidth_ || penArgb_ != argb) {
        p.setPen(QPen(QColor::fromRgb(argb), lineWidth_, Qt::SolidLine, Qt::RoundCap));
        penWidth_ = lineWidth_;
        penArgb_ = argb;
    }
    p.drawLine(QPointF(roundPixel(px0) + 0.5, roundPixel(py0) + 0.5),
               QPointF(roundPixel(px1) + 0.5, roundPixel(py1) + 0.5));
    releaseWideVectorState(); // the painter's raster code may leave them in use
    if (ink_)
        takePainterInk(static_cast<long long>(reachTop), static_cast<long long>(reachBottom) + 1);
}

const ImageSurface::Stamp& ImageSurface::stampFor(int width, int dx, int dy)
{
    const std::uint32_t key = (static_cast<std::uint32_t>(width) << 16) |
                              (static_cast<std::uint32_t>(dx + 128) << 8) |
                              static_cast<std::uint32_t>(dy + 128);
    auto found = stamps_.find(key);
    if (found != stamps_.end())
        return found->second;
    // The painter draws the line on a scratch picture with its first end at a
    // pixel centre, as anyLine() hands it over, and the pixels it sets become
    // the stamp.
    const int pad = width / 2 + 3;
    const int ox = pad + (dx < 0 ? -dx : 0), oy = pad + (dy < 0 ? -dy : 0);
    const int sw = 2 * pad + (dx < 0 ? -dx : dx) + 1, sh = 2 * pad + (dy < 0 ? -dy : dy) + 1;
    QImage scratch(sw, sh, QImage::Format_RGB32);
    scratch.fill(0u);
    {
        QPainter p(&scratch);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(QColor::fromRgb(0xffffffffu), width, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(ox + 0.5, oy + 0.5), QPointF(ox + dx + 0.5, oy + dy + 0.5));
    }
    releaseWideVectorState();
    if (width == 2 && (dx == 0 || dy == 0)) {
        // The edge pixel is left to edgePixelSet().
        const EdgePixel e = edgePixelOf(dx, dy);
        const int ex = ox + static_cast<int>(e.x), ey = oy + static_cast<int>(e.y);
        reinterpret_cast<std::uint32_t*>(scratch.scanLine(ey))[ex] = 0u;
    }
    Stamp st;
    for (int y = 0; y < sh; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(scratch.constScanLine(y));
        for (int x = 0; x < sw;) {
            if ((row[x] & 0xffffffu) == 0) {
                ++x;
                continue;
            }
            const int from = x;
            while (x < sw && (row[x] & 0xffffffu) != 0)
                ++x;
            st.runs.push_back(static_cast<std::int16_t>(y - oy));
            st.runs.push_back(static_cast<std::int16_t>(from - ox));
            st.runs.push_back(static_cast<std::int16_t>(x - 1 - ox));
        }
    }
    return stamps_.emplace(key, std::move(st)).first->second;
}

bool ImageSurface::edgePixelSet(long long x0, long long y0, long long x1, long long y1,
                                long long ex, long long ey)
{
    // Each end fits 20 bits (stampedLine() sees to it), each step 8.
    constexpr long long Bias = EdgeAnswerReach;
    const std::uint64_t key = (static_cast<std::uint64_t>(x0 + Bias) << 44) |
                              (static_cast<std::uint64_t>(y0 + Bias) << 24) |
                              (static_cast<std::uint64_t>(x1 - x0 + 128) << 8) |
                              static_cast<std::uint64_t>(y1 - y0 + 128);
    const auto found = edgeAnswers_.find(key);
    if (found != edgeAnswers_.end())
        return found->second;
    if (!edgePainter_) {
        edgeScratch_ = std::make_unique<QImage>(w_, h_, QImage::Format_RGB32);
        edgeScratch_->fill(0u);
        edgePainter_ = std::make_unique<QPainter>(edgeScratch_.get());
        edgePainter_->setRenderHint(QPainter::Antialiasing, false);
        edgePainter_->setPen(QPen(QColor::fromRgb(0xffffffffu), 2, Qt::SolidLine, Qt::RoundCap));
    }
    // The same line in a picture of the same size gives the same pixels.
    edgePainter_->drawLine(QPointF(x0 + 0.5, y0 + 0.5), QPointF(x1 + 0.5, y1 + 0.5));
    releaseWideVectorState();
    auto* scratch = reinterpret_cast<std::uint32_t*>(edgeScratch_->bits());
    const bool set = (scratch[ey * w_ + ex] & 0xffffffu) != 0;
    const long long left = std::max(0LL, std::min(x0, x1) - 2),
                    right = std::min<long long>(w_ - 1, std::max(x0, x1) + 2);
    const long long top = std::max(0LL, std::min(y0, y1) - 2),
                    bottom = std::min<long long>(h_ - 1, std::max(y0, y1) + 2);
    for (long long y = top; y <= bottom; ++y)
        std::fill(scratch + y * w_ + left, scratch + y * w_ + right + 1, 0u);
    if (edgeAnswers_.size() >= MaxEdgeAnswers)
        edgeAnswers_.clear();
    edgeAnswers_.emplace(key, set);
    return set;
}

bool ImageSurface::stampedLine(long long x0, long long y0, long long x1, long long y1,
                               std::uint32_t argb)
{
    const long long dx = x1 - x0, dy = y1 - y0;
    if (!stamps_on_ || lineWidth_ < MinStampWidth || lineWidth_ > MaxStampWidth ||
        dx < -MaxStampReach || dx > MaxStampReach || dy < -MaxStampReach || dy > MaxStampReach)
        return false;
    const bool alongAxis = lineWidth_ == 2 && (dx == 0 || dy == 0);
    if (alongAxis && (std::llabs(x0) >= EdgeAnswerReach || std::llabs(y0) >= EdgeAnswerReach))
        return false;
    if (stamps_.size() >= MaxStamps)
        stamps_.clear();
    const Stamp& st = stampFor(lineWidth_, static_cast<int>(dx), static_cast<int>(dy));
    if (alongAxis) {
        const EdgePixel e = edgePixelOf(dx, dy);
        const long long ex = x0 + e.x, ey = y0 + e.y;
        if (ex >= 0 && ex < w_ && ey >= bandTop_ && ey < bandBottom_ &&
            edgePixelSet(x0, y0, x1, y1, ex, ey))
            put(static_cast<std::size_t>(ey) * w_ + static_cast<std::size_t>(ex), argb);
    }
    const std::int16_t* r = st.runs.data();
    const std::int16_t* end = r + st.runs.size();
    for (; r != end; r += 3) {
        const long long y = y0 + r[0];
        if (y < bandTop_ || y >= bandBottom_)
            continue;
        long long from = x0 + r[1], to = x0 + r[2];
        if (from < 0)
            from = 0;
        if (to >= w_)
            to = w_ - 1;
        if (from > to)
            continue;
        const std::size_t row = static_cast<std::size_t>(y) * w_;
        putRun(row + static_cast<std::size_t>(from), row + static_cast<std::size_t>(to), argb);
    }
    return true;
}

namespace {

// Bit a set where corner a and corner a + step are the same point, so that the
// line between them only moves the current point.
std::uint64_t sameCorners(const float* xs, const float* ys, int count, int step)
{
    std::uint64_t same = 0;
    int a = 0;
#if defined(__SSE2__)
    for (; a + step + 4 <= count; a += 4) {
        const __m128 eq =
            _mm_and_ps(_mm_cmpeq_ps(_mm_loadu_ps(xs + a), _mm_loadu_ps(xs + a + step)),
                       _mm_cmpeq_ps(_mm_loadu_ps(ys + a), _mm_loadu_ps(ys + a + step)));
        same |= static_cast<std::uint64_t>(_mm_movemask_ps(eq)) << a;
    }
#endif
    for (; a + step < count; ++a)
        same |= static_cast<std::uint64_t>(xs[a] == xs[a + step] && ys[a] == ys[a + step]) << a;
    return same;
}

// Bit a set where the pixels of corner a and corner a + step are neighbours or
// the same, so that the line between them is just its two ends.
std::uint64_t shortSteps(const int* ix, const int* iy, int count, int step)
{
    std::uint64_t near = 0;
    int a = 0;
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi32(-2), above = _mm_set1_epi32(2);
    auto load = [](const int* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    for (; a + step + 4 <= count; a += 4) {
        const __m128i dx = _mm_sub_epi32(load(ix + a + step), load(ix + a));
        const __m128i dy = _mm_sub_epi32(load(iy + a + step), load(iy + a));
        const __m128i ok =
            _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(dx, below), _mm_cmplt_epi32(dx, above)),
                          _mm_and_si128(_mm_cmpgt_epi32(dy, below), _mm_cmplt_epi32(dy, above)));
        near |= static_cast<std::uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(ok))) << a;
    }
#endif
    for (; a + step < count; ++a) {
        const int dx = ix[a + step] - ix[a], dy = iy[a + step] - iy[a];
        near |= static_cast<std::uint64_t>(dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1) << a;
    }
    return near;
}

inline int lowestBit(std::uint64_t bits)
{
    return std::countr_zero(bits);
}

} // namespace

void ImageSurface::setVectorBits(int bits)
{
    vectorBits_ = GRANOSCOPE_WIDE_PATHS ? simd::usableVectorBits(bits) : 0;
}

ImageSurface::PolylineCorners ImageSurface::mapCorners(const float* xs, const float* ys, int count,
                                                       int step, int* ix, int* iy, int* index) const
{
#if GRANOSCOPE_WIDE_PATHS
    // The steps of one and two corners have their bits found in registers;
    // any other step from the mapped corners.
    const auto withSteps = [&](auto map) -> PolylineCorners {
        simd::WideBits b;
        if (step == 1)
            b = map(std::integral_constant<int, 1>{});
        else if (step == 2)
            b = map(std::integral_constant<int, 2>{});
        else {
            b = map(std::integral_constant<int, 0>{});
            b.same = sameCorners(xs, ys, count, step);
            b.near = shortSteps(ix, iy, count, step);
        }
        return {b.inside, b.same, b.near};
    };
    const simd::CornerMapping c{left_, top_, kx_, ky_, wide_, high_, w_};
    if (vectorBits_ == 512)
        return withSteps([&](auto s) {
            return simd::mapCornersAvx512<decltype(s)::value>(xs, ys, count, c, ix, iy, index);
        });
    if (vectorBits_ == 256)
        return withSteps([&](auto s) {
            return simd::mapCornersAvx2<decltype(s)::value>(xs, ys, count, c, ix, iy, index);
        });
#endif
    // Rounding half up is truncation for a value known not to be negative; a
    // corner outside (or no number) gets pixel 0, which nothing reads.
    std::uint64_t inside = 0;
    for (int i = 0; i < count; ++i) {
        const double hx = toPixelX(xs[i]) + 0.5, hy = toPixelY(ys[i]) + 0.5;
        const bool in = hx >= 0 && hx < wide_ && hy >= 0 && hy < high_;
        ix[i] = in ? static_cast<int>(hx) : 0;
        iy[i] = in ? static_cast<int>(hy) : 0;
        index[i] = iy[i] * w_ + ix[i];
        inside |= static_cast<std::uint64_t>(in) << i;
    }
    return {inside, sameCorners(xs, ys, count, step), shortSteps(ix, iy, count, step)};
}

void ImageSurface::polylines(const float* xs, const float* ys, int corners, int ways)
{
    if (corners < 2 || ways < 1)
        return;
    const int total = corners * ways;
    if (lineWidth_ > 1 || total > MaxBatchCorners) {
        for (int w = 0; w < ways; ++w)
            for (int a = w, b = w + ways; b < total; a = b, b += ways)
                line(xs[a], ys[a], xs[b], ys[b], fore_);
        return;
    }
    // Each corner is mapped once, although two lines end there. All lines have
    // one colour, so they may go in any order: short ones first, then long
    // ones, then those that leave the picture. Bit a stands for the line from
    // corner a to corner a + ways.
    alignas(16) int ix[MaxBatchCorners], iy[MaxBatchCorners], index[MaxBatchCorners];
    const PolylineCorners m = mapCorners(xs, ys, total, ways, ix, iy, index);
    const std::uint64_t lines = (std::uint64_t{1} << (total - ways)) - 1;
    const std::uint64_t same = m.same & lines;
    const std::uint64_t within = m.inside & (m.inside >> ways) & lines & ~same;
    const std::uint64_t near = m.near;
    const std::uint32_t argb = 0xff000000u | fore_;
    // A short line is just its two ends: each such corner is painted once.
    const std::uint64_t shortLines = within & near;
    // The usual small circle: every line short and inside, or a line to
    // itself. When each polyline has a short line, every corner is the end of
    // one or lies on the same point as one, so all corners are painted.
    constexpr std::uint64_t evenCorners = 0x5555555555555555u;
    if ((shortLines | same) == lines && ways <= 2 &&
        (ways == 1 ? shortLines != 0
                   : (shortLines & evenCorners) != 0 && (shortLines & ~evenCorners) != 0)) {
        int i = 0;
        for (; i + 4 <= total; i += 4) {
            put(static_cast<std::size_t>(index[i]), argb);
            put(static_cast<std::size_t>(index[i + 1]), argb);
            put(static_cast<std::size_t>(index[i + 2]), argb);
            put(static_cast<std::size_t>(index[i + 3]), argb);
        }
        for (; i < total; ++i)
            put(static_cast<std::size_t>(index[i]), argb);
        curX_ = toPixelX(xs[total - 1]);
        curY_ = toPixelY(ys[total - 1]);
        return;
    }
    for (std::uint64_t bits = shortLines | (shortLines << ways); bits != 0; bits &= bits - 1)
        put(static_cast<std::size_t>(index[lowestBit(bits)]), argb);
    for (std::uint64_t bits = within & ~near; bits != 0; bits &= bits - 1) {
        const int a = lowestBit(bits);
        insideLongLine(ix[a], iy[a], ix[a + ways], iy[a + ways], argb);
    }
    for (std::uint64_t bits = lines & ~within & ~same; bits != 0; bits &= bits - 1) {
        const int a = lowestBit(bits);
        anyLine(xs[a], ys[a], xs[a + ways], ys[a + ways], fore_);
    }
    curX_ = toPixelX(xs[total - 1]);
    curY_ = toPixelY(ys[total - 1]);
}

void ImageSurface::insideLongLine(int x0, int y0, int x1, int y1, std::uint32_t argb)
{
    // pixelLine's walk without its clipping: step i of the major axis moves the
    // minor coordinate to round(i * minor / major), halves away from the start.
    const int dx = x1 - x0, dy = y1 - y0;
    const int adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const std::ptrdiff_t stepX = dx < 0 ? -1 : 1;
    const std::ptrdiff_t stepY = dy < 0 ? -static_cast<std::ptrdiff_t>(w_) : w_;
    const bool xMajor = adx >= ady;
    const int major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
    const std::ptrdiff_t stepMajor = xMajor ? stepX : stepY, stepMinor = xMajor ? stepY : stepX;
    std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y0) * w_ + x0;
    const int twoMajor = 2 * major, twoMinor = 2 * minor;
    int rem = major;
    for (int i = 0; i < major; ++i) {
        put(static_cast<std::size_t>(at), argb);
        at += stepMajor;
        rem += twoMinor;
        if (rem >= twoMajor) {
            rem -= twoMajor;
            at += stepMinor;
        }
    }
    put(static_cast<std::size_t>(at), argb);
}

void ImageSurface::pixelLine(long long x0, long long y0, long long x1, long long y1,
                             std::uint32_t argb)
{
    const long long dx = x1 - x0, dy = y1 - y0;
    const long long adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const long long sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    if (adx == 0 && ady == 0) {
        if (x0 >= 0 && x0 < w_ && y0 >= 0 && y0 < h_)
            put(static_cast<std::size_t>(y0 * w_ + x0), argb);
        return;
    }
    // Walk the major axis; the minor coordinate at step i is round(i * minor / major),
    // so a clipped start can be computed directly instead of walked to.
    const bool xMajor = adx >= ady;
    const long long major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
    const long long a0 = xMajor ? x0 : y0, sa = xMajor ? sx : sy;
    const long long b0 = xMajor ? y0 : x0, sb = xMajor ? sy : sx;
    const long long aLimit = xMajor ? w_ : h_, bLimit = xMajor ? h_ : w_;
    long long iFirst = 0, iLast = major;
    if (sa > 0) {
        iFirst = std::max(iFirst, -a0);
        iLast = std::min(iLast, aLimit - 1 - a0);
    } else {
        iFirst = std::max(iFirst, a0 - (aLimit - 1));
        iLast = std::min(iLast, a0);
    }
    if (iFirst > iLast)
        return;
    const long long twoMajor = 2 * major;
    long long q = 0, rem = major;
    if (iFirst != 0) {
        const long long num = 2 * iFirst * minor + major;
        q = num / twoMajor;
        rem = num % twoMajor;
    }
    for (long long i = iFirst; i <= iLast; ++i) {
        const long long a = a0 + sa * i, b = b0 + sb * q;
        if (b >= 0 && b < bLimit) {
            put(static_cast<std::size_t>(xMajor ? b * w_ + a : a * w_ + b), argb);
        }
        rem += 2 * minor;
        if (rem >= twoMajor) {
            rem -= twoMajor;
            ++q;
        }
    }
}

void ImageSurface::setFontSize(int points)
{
    fontPixels_ = std::max(1, static_cast<int>(std::lround(points * 96.0 / 72.0)));
    if (unit_ != 1.0)
        fontPixels_ = scaledPixels(fontPixels_);
}

void ImageSurface::useFont()
{
    if (fontFor_ != fontPixels_) {
        // The picture's Japanese sans; Noto Sans CJK stands in where that font is missing.
        font_ = QFont(QStringLiteral("Noto Sans CJK JP"));
        font_.setStyleHint(QFont::SansSerif);
        font_.setPixelSize(fontPixels_);
        font_.setStyleStrategy(QFont::NoAntialias);
        ascent_ = QFontMetrics(font_).ascent();
        fontFor_ = fontPixels_;
    }
    painter().setFont(font_);
}

void ImageSurface::drawTextAt(double px, double py, const QString& text)
{
    if (!std::isfinite(px) || !std::isfinite(py) || std::fabs(px) > FarAway ||
        std::fabs(py) > FarAway)
        return;
    // The rows a glyph may take, for a band that leaves text outside its rows.
    const long long textTop = roundPixel(py) - fontPixels_ - 2;
    const long long textBottom = roundPixel(py) + 3LL * fontPixels_ + 2;
    if (textBottom < bandTop_ || textTop >= bandBottom_)
        return;
    useFont();
    QPainter& p = painter();
    p.setPen(QColor::fromRgb(0xff000000u | fore_));
    penWidth_ = 0;
    p.drawText(
        QPointF(static_cast<double>(roundPixel(px)), static_cast<double>(roundPixel(py)) + ascent_),
        text);
    releaseWideVectorState();
    if (ink_)
        takePainterInk(textTop, textBottom);
}

void ImageSurface::printNumber(long long n)
{
    drawTextAt(curX_, curY_, (n >= 0 ? QStringLiteral(" ") : QString()) + QString::number(n));
}

void ImageSurface::printText(float x, float y, std::string_view text)
{
    drawTextAt(toPixelX(x), toPixelY(y),
               QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

void ImageSurface::fillBox(float x1, float y1, float x2, float y2, Rgb colour)
{
    const double px[2] = {toPixelX(x1), toPixelX(x2)}, py[2] = {toPixelY(y1), toPixelY(y2)};
    for (const double v : {px[0], px[1], py[0], py[1]})
        if (!std::isfinite(v) || std::fabs(v) > FarAway)
            return;
    // The pixels whose centres lie between the corners' pixels, both included.
    const long long left = roundPixel(std::min(px[0], px[1])),
                    right = roundPixel(std::max(px[0], px[1]));
    const long long top = roundPixel(std::min(py[0], py[1])),
                    bottom = roundPixel(std::max(py[0], py[1]));
    const std::uint32_t argb = 0xff000000u | colour;
    for (long long y = std::max<long long>(bandTop_, top);
         y <= std::min<long long>(bandBottom_ - 1, bottom); ++y)
        for (long long x = std::max(0LL, left); x <= std::min<long long>(w_ - 1, right); ++x)
            put(static_cast<std::size_t>(y) * w_ + static_cast<std::size_t>(x), argb);
}

void ImageSurface::floodFill(int x, int y, Rgb border)
{
    if (ink_) {
        // Made later, in order, by fillFromInk(); the lines drawn from here
        // on are marked as after it.
        if (keepsFills_)
            inkFills_.push_back({x, y, border, fill_, fillStyle_, inkStamp_});
        ++inkStamp_;
        return;
    }
    floodFillOver(x, y, border, nullptr, 0);
}

// The flood fill; with `ink`, a pixel marked there with a stamp up to `limit`
// (a line an ink band drew before this fill) is a border too.
void ImageSurface::floodFillOver(int x, int y, Rgb border, const std::uint32_t* ink,
                                 std::uint32_t limit)
{
    if (fillStyle_ != 0 || x < 0 || y < 0 || x >= w_ || y >= h_)
        return;
    const std::uint32_t stop = 0xff000000u | border;
    const std::uint32_t paint = 0xff000000u | fill_;
    std::uint32_t* px = px_;
    auto open = [&](int xx, int yy) {
        const std::size_t i = static_cast<std::size_t>(yy) * w_ + xx;
        const std::uint32_t c = px[i];
        return c != stop && c != paint && !(ink && ink[i] != 0 && ink[i] <= limit);
    };
    if (!open(x, y))
        return;
    fillStack_.clear();
    fillStack_.push_back(x);
    fillStack_.push_back(y);
    while (!fillStack_.empty()) {
        const int sy = fillStack_.back();
        fillStack_.pop_back();
        const int sx = fillStack_.back();
        fillStack_.pop_back();
        if (!open(sx, sy))
            continue;
        int left = sx, right = sx;
        while (left > 0 && open(left - 1, sy))
            --left;
        while (right < w_ - 1 && open(right + 1, sy))
            ++right;
        std::uint32_t* row = px + static_cast<std::size_t>(sy) * w_;
        std::fill(row + left, row + right + 1, paint);
        for (int ny : {sy - 1, sy + 1}) {
            if (ny < 0 || ny >= h_)
                continue;
            bool inRun = false;
            for (int xx = left; xx <= right; ++xx) {
                if (open(xx, ny)) {
                    if (!inRun) {
                        fillStack_.push_back(xx);
                        fillStack_.push_back(ny);
                        inRun = true;
                    }
                } else {
                    inRun = false;
                }
            }
        }
    }
}

ImageSurface* ImageSurface::beginOverlay()
{
    if (!overlay_)
        overlay_ = std::make_unique<ImageSurface>(w_, h_, unit_);
    ImageSurface& o = *overlay_;
    o.vectorBits_ = vectorBits_;
    o.setWindow(win_);
    o.fore_ = fore_;
    o.drawWidth_ = drawWidth_;
    o.lineWidth_ = lineWidth_;
    o.curX_ = curX_;
    o.curY_ = curY_;
    // Every drawn pixel is opaque; a transparent one is one nothing was drawn on.
    std::fill(o.pixels_.begin(), o.pixels_.end(), 0u);
    return &o;
}

void ImageSurface::mergeOverlay()
{
    if (!overlay_)
        return;
    const std::uint32_t* top = overlay_->pixels_.data();
    std::uint32_t* px = pixels_.data();
    const std::size_t n = pixels_.size();
    for (std::size_t i = 0; i < n; ++i)
        px[i] = (top[i] >> 24) != 0 ? top[i] : px[i];
    curX_ = overlay_->curX_;
    curY_ = overlay_->curY_;
    drawWidth_ = overlay_->drawWidth_;
    lineWidth_ = overlay_->lineWidth_;
}

QImage ImageSurface::snapshot() const
{
    endPainter();
    return view_->copy();
}

} // namespace granoscope
