// SPDX-License-Identifier: MIT
#include "render/scene_renderer.h"

#include "simd/cpu.h"
#include "simd/kernels.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

namespace granoscope {

namespace {

// cos and sin of the directions 0, d, d+d, ... (d = 2 pi / n) built by the same
// repeated addition the drawing uses, so a table lookup gives identical values.
struct DirectionTable {
    int n = 0;
    std::vector<double> c, s;

    void build(int divisions)
    {
        n = divisions;
        c.assign(n + 1, 0);
        s.assign(n + 1, 0);
        const double d = 2 * ProgramPi / n;
        double t = 0;
        for (int k = 0; k <= n; ++k) {
            c[k] = std::cos(t);
            s[k] = std::sin(t);
            t += d;
        }
    }
    const DirectionTable& forDivisions(int divisions)
    {
        if (divisions != n)
            build(divisions);
        return *this;
    }
};

// The corners of a centred single disc's outline: far corner c at the
// crossing rfar of direction max(c, 1), near corner at rnear = -rfar, as
// drawOutline computes them. The near corner's offset is the far one's
// negated, exactly (-rfar * t is -(rfar * t) in floating point), so each
// product is taken once. Kept out of line with everything in arguments, so
// that the loop holds its pointers in registers; two directions go in one
// store per axis.
// Corners c..nd-1 one at a time: all of them, or those the wide loops leave.
[[gnu::always_inline]] inline void centredDiscCornersFrom(int c, const double* tc, const double* ts,
                                                          int nd, double xg, double yg, double rfar,
                                                          float* x, float* y)
{
    const double rnear = -rfar;
    for (; c < nd; ++c) {
        const std::size_t dir = static_cast<std::size_t>(c == 0 ? 1 : c);
        x[2 * c] = static_cast<float>(xg + rfar * tc[dir]);
        x[2 * c + 1] = static_cast<float>(xg + rnear * tc[dir]);
        y[2 * c] = static_cast<float>(yg + rfar * ts[dir]);
        y[2 * c + 1] = static_cast<float>(yg + rnear * ts[dir]);
    }
}

[[gnu::noinline]] void centredDiscCorners(const double* tc, const double* ts, int nd, double xg,
                                          double yg, double rfar, float* x, float* y)
{
    int c = 0;
#if defined(__SSE2__)
    const __m128d r = _mm_set1_pd(rfar);
    const __m128d xgv = _mm_set1_pd(xg), ygv = _mm_set1_pd(yg);
    // Far and near corners of two directions, interleaved: far, near, far, near.
    const auto corners = [&](__m128d centre, __m128d table, float* out) {
        const __m128d d = _mm_mul_pd(r, table);
        const __m128 far = _mm_cvtpd_ps(_mm_add_pd(centre, d));
        const __m128 near = _mm_cvtpd_ps(_mm_sub_pd(centre, d));
        _mm_storeu_ps(out, _mm_unpacklo_ps(far, near));
    };
    if (nd >= 2) {
        // Corners 0 and 1 both lie in direction 1.
        corners(xgv, _mm_set1_pd(tc[1]), x);
        corners(ygv, _mm_set1_pd(ts[1]), y);
        for (c = 2; c + 2 <= nd; c += 2) {
            corners(xgv, _mm_loadu_pd(tc + c), x + 2 * c);
            corners(ygv, _mm_loadu_pd(ts + c), y + 2 * c);
        }
    }
#endif
    centredDiscCornersFrom(c, tc, ts, nd, xg, yg, rfar, x, y);
}

// Corners of the polylines of one circle or outline, in the single precision
// that lines take, gathered so that the picture draws them in one call. An
// outline's far and near polylines are interleaved: far corner k at 2k, near at
// 2k + 1.
struct Polylines {
    std::vector<float> x, y, shiftedX;
    std::vector<double> xd; // before rounding, for the periodic copies

    void resize(std::size_t n)
    {
        if (x.size() >= n)
            return;
        for (auto* v : {&x, &y, &shiftedX})
            v->resize(n);
        xd.resize(n);
    }
};

// A grain's discs seen from its centre and their crossings with each direction,
// for the four-at-a-time crossings.
struct Crossings {
    std::vector<double> dx, dy, r, far, near;
    std::vector<unsigned char> met;

    void resize(std::size_t directions, std::size_t discs)
    {
        if (far.size() < directions) {
            far.resize(directions);
            near.resize(directions);
            met.resize(directions);
        }
        if (dx.size() < discs) {
            dx.resize(discs);
            dy.resize(discs);
            r.resize(discs);
        }
    }
};

// Circles and outlines go to the surface one polyline call each, so that a
// surface can map every corner once; an outline's far and near polylines, and
// their periodic copies, go one after the other.
class SceneDrawer {
  public:
    SceneDrawer(Surface& s, ParticleModel& m, const SceneOptions& o, DrawPoints& p,
                const SceneBand* band = nullptr)
        : s_(s), m_(m), o_(o), p_(p), band_(band), window_(s.window())
    {
#if GRANOSCOPE_WIDE_PATHS
        wideScene_ = o.wideVectors && simd::widestVectorBits() >= 256;
#endif
    }

    void run();

  private:
    void line(double x1, double y1, double x2, double y2)
    {
        s_.line(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                static_cast<float>(y2));
    }
    void printAt(double x, double y, long long n)
    {
        line(x, y, x, y);
        s_.setFontSize(9);
        s_.printNumber(n);
    }
    bool inExceptionList(int g) const
    {
        return std::find(o_.igexc.begin(), o_.igexc.end(), g) != o_.igexc.end();
    }
    // On a band: whether what is drawn within `reach` of height y lies outside it.
    bool outside(double y, double reach) const
    {
        return band_ && band_->outside(y, reach, band_->drawWidth);
    }
    // The line ends that element i leaves as a circle or as a segment.
    enum class Ends { Known, Circle, Segment };
    void endsFrom(Ends kind, int i)
    {
        ends_ = kind;
        endsOf_ = i;
    }
    // The line ends worked out where a band left out the element that set them.
    void settleEnds();
    void drawCircle(int i);
    void drawOutline(int g, int last, int n);
    // A grain left out by the band: the crossings it hands to the next grain.
    // False when they need the whole outline worked out.
    bool passOutline(int nd, int first, int last, const DirectionTable& t);
    void shiftedCopy(int nd, double shift);
    void fillGrain(int g, int nd);
    void finishGrain(int g, int last, int n);

    Surface& s_;
    ParticleModel& m_;
    const SceneOptions& o_;
    DrawPoints& p_;
    const SceneBand* band_;
    Ends ends_ = Ends::Known;
    int endsOf_ = 0;
    const ViewWindow window_; // the scene never changes it: read once, not per grain
    DirectionTable table_;
    Polylines corners_;
    Crossings crossings_;
    double xg_ = 0, yg_ = 0, rfar_ = 0, rnear_ = 0;
    bool grainSelected_ = false; // an element of the current grain is not skipped
    bool fillBrushSet_ = false;  // nothing else sets the brush while the scene is drawn
    [[maybe_unused]] bool wideScene_ = false; // corners four directions at a time
    const Rgb black_ = QBColor(0);            // the fill's border, looked up once
};

void SceneDrawer::settleEnds()
{
    const int i = endsOf_;
    if (ends_ == Ends::Circle) {
        const int n = m_.ndiv[i];
        const auto& t = table_.forDivisions(n);
        const double x = m_.xe[i], y = m_.ye[i], r = m_.rad[i];
        const double ca = std::cos(m_.ang[i]), sa = std::sin(m_.ang[i]);
        p_.xp1 = p_.xp2 = x + r * t.c[n] * ca - r * t.s[n] * sa;
        p_.yp1 = p_.yp2 = y + r * t.c[n] * sa + r * t.s[n] * ca;
    } else if (ends_ == Ends::Segment) {
        const double x = m_.xe[i], y = m_.ye[i], r = m_.rad[i], a = m_.ang[i];
        p_.xp1 = x - r * std::cos(a);
        p_.yp1 = y - r * std::sin(a);
        p_.xp2 = x + r * std::cos(a);
        p_.yp2 = y + r * std::sin(a);
    }
    ends_ = Ends::Known;
}

void SceneDrawer::drawCircle(int i)
{
    const int n = m_.ndiv[i];
    if (n <= 0)
        return;
    if (outside(m_.ye[i], std::fabs(m_.rad[i]))) {
        endsFrom(Ends::Circle, i);
        return;
    }
    const auto& t = table_.forDivisions(n);
    const double x = m_.xe[i], y = m_.ye[i], r = m_.rad[i];
    const double ca = std::cos(m_.ang[i]), sa = std::sin(m_.ang[i]);
    corners_.resize(static_cast<std::size_t>(n) + 1);
    float* cx = corners_.x.data();
    float* cy = corners_.y.data();
#if GRANOSCOPE_WIDE_PATHS
    if (wideScene_) {
        simd::circleCornersAvx2(t.c.data(), t.s.data(), n, x, y, r, ca, sa, cx, cy);
    } else
#endif
    {
        for (int k = 0; k <= n; ++k) {
            cx[k] = static_cast<float>(x + r * t.c[k] * ca - r * t.s[k] * sa);
            cy[k] = static_cast<float>(y + r * t.c[k] * sa + r * t.s[k] * ca);
        }
    }
    s_.polylines(cx, cy, n + 1);
    // The persistent line ends get the last corner, before rounding.
    const double xl = x + r * t.c[n] * ca - r * t.s[n] * sa;
    const double yl = y + r * t.c[n] * sa + r * t.s[n] * ca;
    p_.xp1 = p_.xp2 = xl;
    p_.yp1 = p_.yp2 = yl;
    endsFrom(Ends::Known, i);
}

bool SceneDrawer::passOutline(int nd, int first, int last, const DirectionTable& t)
{
    // Every corner lies within the farthest reach of a disc from the centre,
    // unless the first direction meets no disc and takes the grain before's.
    double reach = 0;
    bool firstMet = false;
    const double c1 = t.c[1], s1 = t.s[1];
    for (int j = first; j <= last; ++j) {
        const double dx = m_.xe[j] - xg_, dy = m_.ye[j] - yg_, r = m_.rad[j];
        reach = std::max(reach, std::fabs(dx) + std::fabs(dy) + std::fabs(r));
        const double q = dy * c1 - dx * s1;
        firstMet = firstMet || r * r - q * q >= 0;
    }
    if (!firstMet || !outside(yg_, reach))
        return false;
    // The crossings handed on are those of the last direction, when it meets a disc.
    const int dir = nd == 1 ? 1 : nd - 1;
    const double ct = t.c[dir], st = t.s[dir];
    bool met = false;
    double rfar = 0, rnear = 0;
    for (int j = first; j <= last; ++j) {
        const double dx = m_.xe[j] - xg_, dy = m_.ye[j] - yg_;
        const double r = m_.rad[j];
        const double q = dy * ct - dx * st;
        const double pp = dx * ct + dy * st;
        const double disc = r * r - q * q;
        if (!(disc >= 0))
            continue;
        const double root = std::sqrt(disc);
        const double far = pp + root, near = pp - root;
        if (!met) {
            rfar = far;
            rnear = near;
            met = true;
        } else {
            rfar = std::max(rfar, far);
            rnear = std::min(rnear, near);
        }
    }
    if (!met)
        return false;
    rfar_ = rfar;
    rnear_ = rnear;
    return true;
}

// The envelope of the grain's circles seen from its centre: in each direction
// the farthest and nearest crossing of the line through the centre.
void SceneDrawer::drawOutline(int g, int last, int n)
{
    (void)g;
    const int nd = m_.ndiv[last];
    if (nd <= 0)
        return;
    const auto& t = table_.forDivisions(nd);
    const int first = last - n + 1;
    const bool single = n == 1;
    const double shift = o_.widpbx;
    corners_.resize(2 * static_cast<std::size_t>(nd));
    // A direction that meets no circle keeps the last crossings, even those of
    // the grain before: held in locals here, handed back at the end.
    double rfar = rfar_, rnear = rnear_;
    // A single disc about the grain's centre meets every direction at -|r| and
    // |r| (sqrt(r * r) is exactly |r|): its crossings are taken once.
    const bool centred = single && m_.xe[first] - xg_ == 0 && m_.ye[first] - yg_ == 0;
    if (band_) {
        if (centred && outside(yg_, std::fabs(m_.rad[first]))) {
            rfar_ = std::fabs(m_.rad[first]);
            rnear_ = -rfar_;
            return;
        }
        if (!centred && passOutline(nd, first, last, t))
            return;
    }
    if (centred) {
        rfar = std::fabs(m_.rad[first]);
        rnear = -rfar;
        if (o_.iperi != 1) {
#if GRANOSCOPE_WIDE_PATHS
            if (wideScene_)
                centredDiscCornersFrom(simd::centredDiscCornersAvx2(t.c.data(), t.s.data(), nd, xg_,
                                                                    yg_, rfar, corners_.x.data(),
                                                                    corners_.y.data()),
                                       t.c.data(), t.s.data(), nd, xg_, yg_, rfar,
                                       corners_.x.data(), corners_.y.data());
            else
#endif
                centredDiscCorners(t.c.data(), t.s.data(), nd, xg_, yg_, rfar, corners_.x.data(),
                                   corners_.y.data());
            s_.polylines(corners_.x.data(), corners_.y.data(), nd, 2);
            rfar_ = rfar;
            rnear_ = rnear;
            return;
        }
    }
    // The crossings of the first directions four at a time where the
    // processor has AVX2; the rest, and all without it, one at a time.
    int wideUpTo = 0;
#if GRANOSCOPE_WIDE_PATHS
    if (wideScene_ && !centred && nd >= 4) {
        crossings_.resize(static_cast<std::size_t>(nd), static_cast<std::size_t>(n));
        for (int j = first; j <= last; ++j) {
            const std::size_t d = static_cast<std::size_t>(j - first);
            crossings_.dx[d] = m_.xe[j] - xg_;
            crossings_.dy[d] = m_.ye[j] - yg_;
            crossings_.r[d] = m_.rad[j];
        }
        simd::outlineCrossingsAvx2(t.c.data(), t.s.data(), nd / 4, crossings_.dx.data(),
                                   crossings_.dy.data(), crossings_.r.data(), n,
                                   crossings_.far.data(), crossings_.near.data(),
                                   crossings_.met.data());
        wideUpTo = nd / 4 * 4;
    }
#endif
    for (int k = 1; k <= nd; ++k) {
        // Directions d, d, 2d, ...: the first one is taken twice.
        const int dir = k == 1 ? 1 : k - 1;
        const double ct = t.c[dir], st = t.s[dir];
        bool met = false;
        if (k <= wideUpTo) {
            const std::size_t at = static_cast<std::size_t>(k - 1);
            if (crossings_.met[at]) {
                rfar = crossings_.far[at];
                rnear = crossings_.near[at];
            }
        }
        for (int j = first; j <= last && !centred && k > wideUpTo; ++j) {
            const double dx = m_.xe[j] - xg_, dy = m_.ye[j] - yg_;
            const double r = m_.rad[j];
            const double q = dy * ct - dx * st;
            const double pp = dx * ct + dy * st;
            const double disc = r * r - q * q;
            if (!(disc >= 0))
                continue;
            const double root = std::sqrt(disc);
            const double far = pp + root, near = pp - root;
            if (!met) {
                rfar = far;
                rnear = near;
                met = true;
            } else {
                rfar = std::max(rfar, far);
                rnear = std::min(rnear, near);
            }
        }
        const double Fx = xg_ + rfar * ct, Fy = yg_ + rfar * st;
        const double Nx = xg_ + rnear * ct, Ny = yg_ + rnear * st;
        const std::size_t c = 2 * static_cast<std::size_t>(k - 1);
        corners_.x[c] = static_cast<float>(Fx);
        corners_.x[c + 1] = static_cast<float>(Nx);
        corners_.y[c] = static_cast<float>(Fy);
        corners_.y[c + 1] = static_cast<float>(Ny);
        if (o_.iperi == 1) {
            corners_.xd[c] = Fx;
            corners_.xd[c + 1] = Nx;
        }
    }
    rfar_ = rfar;
    rnear_ = rnear;
    s_.polylines(corners_.x.data(), corners_.y.data(), nd, 2);
    if (o_.iperi == 1) {
        shiftedCopy(nd, shift);
        shiftedCopy(nd, -shift);
    }
}

// The far and near polylines moved by the periodic length.
void SceneDrawer::shiftedCopy(int nd, double shift)
{
    const std::size_t n = 2 * static_cast<std::size_t>(nd);
    for (std::size_t c = 0; c < n; ++c)
        corners_.shiftedX[c] = static_cast<float>(corners_.xd[c] + shift);
    s_.polylines(corners_.shiftedX.data(), corners_.y.data(), nd, 2);
}

// The outline's corners are still those drawOutline left (its unshifted far and
// near polylines): a surface without pixels fills them as polygons.
void SceneDrawer::fillGrain(int g, int nd)
{
    const ViewWindow& w = window_;
    const double px = std::nearbyint(o_.sw0 * (xg_ - w.left) / w.width);
    const double py = std::nearbyint(o_.sh0 * (yg_ - w.top) / w.height);
    if (!(std::fabs(px) < 1e9 && std::fabs(py) < 1e9))
        return;
    const std::vector<Rgb>* table = o_.grainFill;
    const Rgb own = table && static_cast<std::size_t>(g) < table->size()
                        ? (*table)[static_cast<std::size_t>(g)]
                        : 0;
    if (own != 0) {
        s_.setFillColor(own);
        s_.setFillStyle(0);
        fillBrushSet_ = false;
    } else if (!fillBrushSet_) {
        s_.setFillColor(GrainFillColour);
        s_.setFillStyle(0);
        fillBrushSet_ = true;
    }
    s_.fillOutline(corners_.x.data(), corners_.y.data(), std::max(nd, 0), 2, static_cast<int>(px),
                   static_cast<int>(py), black_);
}

void SceneDrawer::finishGrain(int g, int last, int n)
{
    if (m_.ielong[g] != 0)
        return;
    drawOutline(g, last, n);
    if (o_.grainNumbers)
        printAt(xg_, yg_, g);
    if (o_.icolor == 1)
        fillGrain(g, m_.ndiv[last]);
}

void SceneDrawer::run()
{
    for (int w = 1; w <= m_.nwall && w <= ParticleModel::MaxWall; ++w)
        line(m_.wallx[w][1], m_.wally[w][1], m_.wallx[w][2], m_.wally[w][2]);

    int g = 1, mpos = 1;
    xg_ = yg_ = 0;
    const int nelem = std::min(m_.nelem, static_cast<int>(m_.elementEntries()) - 1);
    const int grains = std::min(m_.ngrain, static_cast<int>(m_.nelg.size()) - 1);
    const bool outlineView = o_.combined;
    for (int i = 1; i <= nelem; ++i) {
        // Grains without elements own no element number: step over them.
        while (g <= grains && m_.nelg[g] <= 0)
            ++g;
        const bool knownGrain = g <= grains;
        const int n = knownGrain ? m_.nelg[g] : 1;
        const bool lastOfGrain = mpos >= n;
        // An element beyond the marks carries no strong contact.
        const bool skipped = o_.grainSelect && o_.isel &&
                             (static_cast<std::size_t>(i) >= o_.isel->size() || (*o_.isel)[i] == 0);
        const double x = m_.xe[i], y = m_.ye[i], r = m_.rad[i], a = m_.ang[i];

        // Under "grain select" a grain is shown whole when any of its elements
        // carries a strong contact: its centre is the mean of all its elements,
        // so its outline, number and fill stand where the grain is.
        grainSelected_ = grainSelected_ || !skipped;
        if (i <= m_.nel1) {
            int e = 0;
            if (inExceptionList(g))
                e = o_.combined ? 1 : -1;
            if (!skipped && (e == 1 || (e == 0 && o_.normal)))
                drawCircle(i);
            if (e == -1 || (e == 0 && outlineView)) {
                xg_ += x / n;
                yg_ += y / n;
                if (lastOfGrain && knownGrain && grainSelected_)
                    finishGrain(g, i, n);
            }
        } else {
            if (!skipped && outside(y, std::fabs(r))) {
                endsFrom(Ends::Segment, i);
            } else if (!skipped) {
                endsFrom(Ends::Known, i);
                p_.xp1 = x - r * std::cos(a);
                p_.yp1 = y - r * std::sin(a);
                p_.xp2 = x + r * std::cos(a);
                p_.yp2 = y + r * std::sin(a);
                line(p_.xp1, p_.yp1, p_.xp2, p_.yp2);
                if (o_.iperi == 1) {
                    const double shift = o_.widpbx;
                    line(p_.xp1 + shift, p_.yp1, p_.xp2 + shift, p_.yp2);
                    line(p_.xp1 - shift, p_.yp1, p_.xp2 - shift, p_.yp2);
                }
            }
            xg_ += x;
            yg_ += y;
            if (lastOfGrain) {
                xg_ /= n;
                yg_ /= n;
                if (o_.grainNumbers && grainSelected_)
                    printAt(xg_, yg_, g);
            }
        }

        if (!skipped) {
            if (!band_ || band_->turnsAngles)
                m_.angref[i] = turnedReference(m_.angref[i], m_.ang[i]);
            if (o_.normal && o_.bar && !(endsOf_ == i && outside(y, std::fabs(r)))) {
                settleEnds();
                line(p_.xp2, p_.yp2, x, y);
            }
            if (o_.elementNumbers)
                printAt(x, y, i);
        }

        if (lastOfGrain) {
            mpos = 1;
            ++g;
            xg_ = yg_ = 0;
            grainSelected_ = false;
        } else {
            ++mpos;
        }
    }
    settleEnds();
}

} // namespace

void turnReferenceAngles(ParticleModel& m, const std::vector<std::int16_t>* isel)
{
    const int nelem = std::min(m.nelem, static_cast<int>(m.elementEntries()) - 1);
    for (int i = 1; i <= nelem; ++i)
        if (!isel || (static_cast<std::size_t>(i) < isel->size() && (*isel)[i] != 0))
            m.angref[i] = turnedReference(m.angref[i], m.ang[i]);
}

void drawScene(Surface& s, ParticleModel& m, const SceneOptions& o, DrawPoints& p)
{
    releaseWideVectorState();
    SceneDrawer(s, m, o, p).run();
}

void drawScene(Surface& s, ParticleModel& m, const SceneOptions& o, DrawPoints& p,
               const SceneBand& band)
{
    releaseWideVectorState();
    SceneDrawer(s, m, o, p, &band).run();
}

} // namespace granoscope
