// SPDX-License-Identifier: MIT
#include "analysis/measures.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace granoscope {

namespace {

// Computes the measures of one step from its particles and contacts, and holds the parameter
// checks and number formatting that go with them. measureStep first maps elements to grains and
// finds the grain centres, then filters the contact records into a compact list, and every later
// stage reads that list. One pass over it gathers the stress and fabric sums; coordination,
// rattlers, packing stress, the force tail and the force chains follow from these. Grain and
// element numbers start at 1, and 0 stands for a boundary side or for none.
constexpr double Pi = std::numbers::pi;
constexpr double DegPerRad = 180.0 / Pi;
// Two eigenvalues closer than this share of their magnitude have no axis.
constexpr double EqualShare = 1e-12;

// Component d of a difference at its nearest image in a cell of length w.
double nearest(double d, double w)
{
    // With w = 10, a difference of 9 becomes 9 - 10 * 1 = -1. A width of zero or less means no
    // periodicity, and d stays as it is.
    return w > 0 ? d - w * std::round(d / w) : d;
}

// An angle in degrees as an axis in [0, 180); within 1e-12 degrees below
// 180 (round-off of an axis along x) it is 0.
double axisOf(double deg)
{
    // fmod keeps the sign of its argument, so -30 stays -30 here and becomes 150 below.
    double d = std::fmod(deg, 180.0);
    if (d < 0)
        d += 180.0;
    // This also catches a tiny negative angle that the addition above rounded up to 180 itself.
    if (d >= 180.0 - 1e-12)
        d = 0;
    return d;
}

// The form with angles, used for the fabric and the packing stress; single grains go through
// LowEigen, which needs no angle.
struct Eigen {
    double lo = 0, hi = 0;
    double loAxisDeg = 0; // degrees: the axis of the smaller eigenvalue
    double loAxis = 0;    // the same in radians
    bool distinct = false;
};

// The smaller eigenvalue of t, whether it stands apart from the larger, and
// a unit eigenvector of it, without trigonometry: the longer of the two
// vectors (A - lo I) makes zero; (0, 1) for an isotropic tensor.
struct LowEigen {
    double lo = 0, magnitude = 0;
    double dx = 0, dy = 1;
    bool distinct = false;
};

LowEigen lowEigen(const Tensor2& t)
{
    const double mean = (t.xx + t.yy) / 2;
    const double h = (t.xx - t.yy) / 2;
    // The eigenvalues are mean - r and mean + r. For xx = -3, yy = -1, xy = 0 this gives mean -2
    // and r 1, so lo = -3 and hi = -1.
    const double r = std::sqrt(h * h + t.xy * t.xy);
    LowEigen e;
    e.lo = mean - r;
    const double hi = mean + r;
    e.magnitude = std::max(std::abs(e.lo), std::abs(hi));
    // The strict comparison makes a zero tensor indistinct, since both sides are then 0.
    e.distinct = (hi - e.lo) > EqualShare * e.magnitude;
    // Either row of (A - lo I) v = 0 gives a candidate vector, and one of them vanishes for a
    // diagonal tensor. With xx = -3, yy = -1, xy = 0 they are (0, 0) and (-2, 0); the longer one
    // scales to (-1, 0), the x axis.
    const double ax = t.xy, ay = e.lo - t.xx;
    const double bx = e.lo - t.yy, by = t.xy;
    const double na = ax * ax + ay * ay, nb = bx * bx + by * by;
    if (na == 0 && nb == 0)
        return e;
    const double n = std::sqrt(std::max(na, nb));
    e.dx = (na >= nb ? ax : bx) / n;
    e.dy = (na >= nb ? ay : by) / n;
    return e;
}

Eigen eigen(const Tensor2& t)
{
    const double mean = (t.xx + t.yy) / 2;
    const double h = (t.xx - t.yy) / 2;
    const double r = std::sqrt(h * h + t.xy * t.xy);
    Eigen e;
    e.lo = mean - r;
    e.hi = mean + r;
    // In degrees first, so that axes along x or y come out exact.
    e.loAxisDeg = 0.5 * std::atan2(2 * t.xy, t.xx - t.yy) * DegPerRad + 90;
    e.loAxis = e.loAxisDeg / DegPerRad;
    e.distinct = (e.hi - e.lo) > EqualShare * std::max(std::abs(e.lo), std::abs(e.hi));
    return e;
}

// Anisotropy and principal axis of the fabric sum(n (x) n) over `count` normals.
void fabric(const Tensor2& sum, int count, double& a, std::optional<double>* theta)
{
    // The outputs are set before the early return, so a fabric without contacts has anisotropy 0
    // and no axis.
    a = 0;
    if (theta)
        theta->reset();
    if (count == 0)
        return;
    const Tensor2 phi{sum.xx / count, sum.yy / count, sum.xy / count};
    const Eigen e = eigen(phi);
    // The normals are unit vectors, so the eigenvalues of phi add up to 1 and a runs from 0 to 2.
    // Normals that all lie along x give hi = 1, lo = 0 and a = 2.
    a = 2 * (e.hi - e.lo);
    // Taking off 90 degrees turns the axis of the smaller eigenvalue into that of the larger, the
    // main direction of the normals.
    if (theta && e.distinct)
        *theta = axisOf(e.loAxisDeg - 90);
}

void addSym(Tensor2& t, double fx, double fy, double lx, double ly)
{
    t.xx += fx * lx;
    t.yy += fy * ly;
    t.xy += (fx * ly + fy * lx) / 2;
}

// The rose bin of a normal at `rad` radians: its axis in [0, 180) in 5-degree bins.
int roseBin(double rad)
{
    double d = rad * DegPerRad;
    // floor, unlike fmod, brings negative angles into range as well: -10 becomes 170.
    d -= 180.0 * std::floor(d / 180.0);
    // The clamp keeps an angle that rounding brought to 180 out of the bin past the end.
    return std::clamp(static_cast<int>(d / (180.0 / RoseBins)), 0, RoseBins - 1);
}

// What the loops over the contacts need of a particle, kept small so that
// 50,000 of them stay in the cache.
struct HotGrain {
    double x = 0, y = 0;
    Tensor2 sum; // sum of sym(f (x) l) over its contacts
    int contacts = 0;
    // Stays false for a grain without elements, which is then left out of all counts.
    bool particle = false;
};

// A contact of the measures, its sides as particle numbers (0: a boundary piece).
struct MeasureContact {
    int g1, g2;
    double nx, ny, px, py, fn;
    bool strong;
    int bin;
};

int findRoot(std::vector<int>& parent, int g)
{
    // A root is its own parent. Each pass also points g at its grandparent, so later searches are
    // shorter; this changes parent but not which set g belongs to.
    while (parent[g] != g) {
        parent[g] = parent[parent[g]];
        g = parent[g];
    }
    return g;
}

} // namespace

std::string shortNumber(double v)
{
    char buf[40];
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // with a point in every locale. It adds no terminating zero, so the string is built from the
    // returned end.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string measureNumber(double v)
{
    if (v == 0)
        v = 0; // no "-0.0"
    std::string s = shortNumber(v);
    // Infinities and NaN go out unchanged, as do numbers that already have a point.
    if (!std::isfinite(v) || s.find('.') != std::string::npos)
        return s;
    const std::size_t e = s.find('e');
    // The ".0" goes before an exponent if there is one: 5 becomes 5.0 and 1e+20 becomes 1.0e+20.
    s.insert(e == std::string::npos ? s.size() : e, ".0");
    return s;
}

// Reports the first parameter out of range, in the order k, k_s, alpha, m; an empty string means
// that these four are accepted.
std::string checkMeasureParameters(const MeasureParameters& p)
{
    using L = MeasureLimits;
    const auto range = [](const char* name, const std::string& lo, const std::string& hi,
                          const std::string& found, bool loOpen) {
        return std::string(name) + " must be " + (loOpen ? "above " : "at least ") + lo +
               " and at most " + hi + " (found " + found + ")";
    };
    if (p.k < L::KMin || p.k > L::KMax)
        return range("k", std::to_string(L::KMin), std::to_string(L::KMax), std::to_string(p.k),
                     false);
    // Written as a negated range, so that NaN, for which every comparison is false, is refused
    // too.
    if (!(p.ks >= L::KsMin && p.ks <= L::KsMax))
        return range("k_s", "0", "1000000", shortNumber(p.ks), false);
    if (!(p.alpha > L::AlphaMin && p.alpha <= L::AlphaMax))
        return range("alpha", "0", "90", shortNumber(p.alpha), true);
    if (p.m < L::MMin || p.m > L::MMax)
        return range("m", std::to_string(L::MMin), std::to_string(L::MMax), std::to_string(p.m),
                     false);
    return {};
}

std::string describeMeasureParameters(const MeasureParameters& p)
{
    return "k=" + std::to_string(p.k) + " k_s=" + shortNumber(p.ks) +
           " alpha=" + shortNumber(p.alpha) + " m=" + std::to_string(p.m);
}

double containerArea(const ParticleModel& m, const MeasureParameters& p)
{
    double w = 0, h = 0;
    if (m.nwall >= 4 && m.wallx.size() > 2) {
        w = std::abs(m.wallx[2][1] - m.wallx[1][1]);
        h = std::abs(m.wally[1][2] - m.wally[1][1]);
    }
    // A positive period takes the place of the distance between the walls, each direction on its
    // own.
    if (p.wx > 0)
        w = p.wx;
    if (p.wy > 0)
        h = p.wy;
    // The area is 0 when an extent is unknown, and measureStep then skips the packing stress.
    return w * h;
}

bool chainLinked(double bx, double by, double dgx, double dgy, double dhx, double dhy, double alpha)
{
    // Coinciding centres have no line between them, and atan2(0, 0) would pass as an angle of 0.
    if (bx == 0 && by == 0)
        return false;
    // The acute angle between the line and an axis, from the cross and dot
    // products: exact at 0, 45 and 90 degrees for lines along the axes.
    const auto angle = [&](double dx, double dy) {
        return std::atan2(std::abs(bx * dy - by * dx), std::abs(bx * dx + by * dy)) * DegPerRad;
    };
    // Both grains must lie within alpha of the line, and the limit itself is excluded: an angle of
    // 45 fails for alpha = 45.
    return angle(dgx, dgy) < alpha && angle(dhx, dhy) < alpha;
}

double tailDensity(const StepNumbers& s, double x)
{
    if (!s.beta || s.contacts == 0 || x < 1)
        return 0;
    const double share = static_cast<double>(s.tailCount) / s.contacts;
    // An exponential density starting at x = 1, scaled so that its area equals the share of
    // contacts in the tail.
    return share * *s.beta * std::exp(-*s.beta * (x - 1));
}

StepMeasures measureStep(const ParticleModel& m, const ContactState& c, const MeasureParameters& p)
{
    StepMeasures out;
    // The arrays are used from index 1, so the last usable number is one less than their size; the
    // smaller of that and the stated count wins.
    const int nelem = std::min<int>(m.nelem, static_cast<int>(m.rad.size()) - 1);
    const int ngrain = std::min<int>(m.ngrain, static_cast<int>(m.nelg.size()) - 1);
    // Grains 1 to ng1 are the particles; those after them, up to ngrain, count as boundary pieces.
    const int ng1 = std::clamp(m.ng1, 0, std::max(ngrain, 0));

    // The grain of every element, walking the grains and their counts in order.
    std::vector<std::int32_t> grainOf(static_cast<std::size_t>(std::max(nelem, 0)) + 1, 0);
    // The extra last entry is an end mark, so the elements of g run from firstOf[g] to firstOf[g +
    // 1] - 1. Counts of 2 and 1 give first elements 1 and 3 and the end mark 4.
    std::vector<std::int32_t> firstOf(static_cast<std::size_t>(std::max(ngrain, 0)) + 2, 0);
    {
        int e = 0;
        for (int g = 1; g <= ngrain; ++g) {
            firstOf[g] = e + 1;
            // If the counts add up to more than nelem, the later grains get no elements; if to
            // less, the elements left over keep grain 0.
            for (int k = 0; k < m.nelg[g] && e < nelem; ++k)
                grainOf[++e] = g;
        }
        firstOf[ngrain + 1] = e + 1;
    }

    // Centre and area of every particle.
    std::vector<GrainMeasures>& grains = out.grains;
    grains.assign(static_cast<std::size_t>(ng1) + 1, GrainMeasures{});
    std::vector<HotGrain> hot(static_cast<std::size_t>(ng1) + 1);
    std::vector<double> areaOf(static_cast<std::size_t>(ng1) + 1, 0.0);
    for (int g = 1; g <= ng1; ++g) {
        const int first = firstOf[g], last = firstOf[g + 1] - 1;
        if (last < first)
            continue;
        HotGrain& gm = hot[g];
        double& area = areaOf[g];
        gm.particle = true;
        ++out.n;
        const double x0 = m.xe[first], y0 = m.ye[first];
        if (first == last) {
            gm.x = x0;
            gm.y = y0;
            area = Pi * m.rad[first] * m.rad[first];
            continue;
        }
        double a = 0, sx = 0, sy = 0, mx = 0, my = 0;
        for (int e = first; e <= last; ++e) {
            // Each disc is placed at its image nearest to the first, so a grain across the cell
            // edge stays whole. In a cell of 10, discs at 9.5 and 0.5 are taken at 9.5 and 10.5.
            // The centre may fall outside the cell, which is why later differences also go through
            // nearest.
            const double x = x0 + nearest(m.xe[e] - x0, p.wx);
            const double y = y0 + nearest(m.ye[e] - y0, p.wy);
            const double w = Pi * m.rad[e] * m.rad[e];
            // The area is the sum of the disc areas, so overlaps within a grain count more than
            // once.
            a += w;
            sx += w * x;
            sy += w * y;
            mx += x;
            my += y;
        }
        area = a;
        const int count = last - first + 1;
        // Zero area: the plain mean of the disc centres stands in for the centre.
        gm.x = a > 0 ? sx / a : mx / count;
        gm.y = a > 0 ? sy / a : my / count;
    }

    const auto isParticle = [&](int g) { return g >= 1 && g <= ng1 && hot[g].particle; };

    // The records that are contacts of the measures.
    const double avfn = c.avfn;
    const double threshold = p.ratio * avfn;
    const int ncont = std::clamp(c.ncont, 0, static_cast<int>(c.iec.size()) - 1);
    std::vector<MeasureContact> mc;
    mc.reserve(static_cast<std::size_t>(ncont));
    for (int i = 1; i <= ncont; ++i) {
        const int e1 = c.iec[i][0];
        // Only the size of the second element number matters here; 0 means that this side is not
        // an element.
        const int e2 = std::abs(c.iec[i][1]);
        if (e1 < 1 || e1 > nelem || e2 > nelem)
            continue;
        const int h1 = grainOf[e1];
        const int h2 = e2 == 0 ? 0 : grainOf[e2];
        // Leaves out elements that belong to no grain and contacts within one grain.
        if (h1 == 0 || (e2 != 0 && (h2 == 0 || h1 == h2)))
            continue;
        const bool p1 = isParticle(h1), p2 = isParticle(h2);
        if (!p1 && !p2)
            continue;
        // A side that is not a particle is stored as 0, so the loops below need no further test
        // for boundaries. The strong limit is strict: a force equal to the threshold is weak.
        mc.push_back({p1 ? h1 : 0, p2 ? h2 : 0, std::cos(c.angc[i]), std::sin(c.angc[i]), c.xc[i],
                      c.yc[i], c.fn[i], c.fn[i] > threshold, roseBin(c.angc[i])});
    }
    out.contacts = static_cast<int>(mc.size());

    // Per contact: counts, grain stress sums, fabric, the strong network.
    Tensor2 total, totalStrong, fabAll, fabStrong, fabWeak;
    int nStrong = 0, ppStrong = 0, ppWeak = 0;
    for (const MeasureContact& k : mc) {
        const bool pp = k.g1 != 0 && k.g2 != 0;
        if (pp)
            ++out.cpp;
        else
            ++out.cpb;
        if (k.strong)
            ++nStrong;
        for (int side = 0; side < 2; ++side) {
            const int g = side == 0 ? k.g1 : k.g2;
            if (g == 0)
                continue;
            HotGrain& gm = hot[g];
            ++gm.contacts;
            // The two sides feel opposite forces. With the normal from side 1 to side 2, force 5
            // and the contact at (1, 0) from the first centre, f = (-5, 0) and xx gets -5:
            // compression is negative.
            const double sign = side == 0 ? -1.0 : 1.0;
            const double fx = sign * k.fn * k.nx, fy = sign * k.fn * k.ny;
            const double lx = nearest(k.px - gm.x, p.wx), ly = nearest(k.py - gm.y, p.wy);
            Tensor2 t;
            addSym(t, fx, fy, lx, ly);
            Tensor2& s = gm.sum;
            s.xx += t.xx;
            s.yy += t.yy;
            s.xy += t.xy;
            // Adds the same terms as the packing total, side by side, so that the strong share of
            // the pressure compares like with like.
            if (k.strong) {
                totalStrong.xx += t.xx;
                totalStrong.yy += t.yy;
                totalStrong.xy += t.xy;
            }
        }
        // Fabric and roses take contacts between two particles only; boundary contacts add to
        // stress and coordination.
        if (pp) {
            const Tensor2 nn{k.nx * k.nx, k.ny * k.ny, k.nx * k.ny};
            Tensor2& f = k.strong ? fabStrong : fabWeak;
            for (Tensor2* t : {&fabAll, &f}) {
                t->xx += nn.xx;
                t->yy += nn.yy;
                t->xy += nn.xy;
            }
            (k.strong ? ppStrong : ppWeak) += 1;
            ++out.roseAll[k.bin];
            if (k.strong)
                ++out.roseStrong[k.bin];
        }
    }

    // The contact counts must be copied before the rattler search below, which starts from them.
    // The stress sums stay in hot until the stress stages.
    for (int g = 1; g <= ng1; ++g) {
        GrainMeasures& gm = grains[g];
        gm.particle = hot[g].particle;
        gm.x = hot[g].x;
        gm.y = hot[g].y;
        gm.area = areaOf[g];
        gm.contacts = hot[g].contacts;
    }

    // Coordination and rattlers.
    if (out.n > 0)
        out.z = static_cast<double>(2 * out.cpp + out.cpb) / out.n;
    {
        std::vector<int> count(static_cast<std::size_t>(ng1) + 1, 0);
        // The neighbours of g will lie in neighbour from start[g] up to start[g + 1]. Counts are
        // entered one place later, so the running sum turns them into starts: contacts 1-2 and 2-3
        // give the ranges 0-1, 1-3 and 3-4.
        std::vector<int> start(static_cast<std::size_t>(ng1) + 2, 0);
        for (int g = 1; g <= ng1; ++g)
            count[g] = grains[g].contacts;
        for (const MeasureContact& k : mc)
            if (k.g1 != 0 && k.g2 != 0) {
                ++start[k.g1 + 1];
                ++start[k.g2 + 1];
            }
        for (int g = 1; g <= ng1; ++g)
            start[g + 1] += start[g];
        // A separate write position for each grain, so that start keeps the ranges for the search.
        std::vector<int> next(start.begin(), start.end() - 1);
        std::vector<int> neighbour(static_cast<std::size_t>(start[ng1 + 1]));
        for (const MeasureContact& k : mc)
            if (k.g1 != 0 && k.g2 != 0) {
                // Two grains that touch twice list each other twice, so removing one takes both
                // contacts from the other.
                neighbour[next[k.g1]++] = k.g2;
                neighbour[next[k.g2]++] = k.g1;
            }
        std::vector<char> removed(static_cast<std::size_t>(ng1) + 1, 0);
        std::vector<int> queue;
        for (int g = 1; g <= ng1; ++g)
            if (grains[g].particle && count[g] < p.k) {
                removed[g] = 1;
                queue.push_back(g);
            }
        // The queue grows during the loop, hence the index. With k = 2, contacts 1-2 and 2-3 and
        // two wall contacts on 3, grain 1 goes first, grain 2 falls to 1 and goes too, and grain 3
        // falls from 3 to 2 and stays.
        for (std::size_t qi = 0; qi < queue.size(); ++qi) {
            const int g = queue[qi];
            for (int j = start[g]; j < start[g + 1]; ++j) {
                const int h = neighbour[j];
                if (removed[h])
                    continue;
                if (--count[h] < p.k) {
                    removed[h] = 1;
                    queue.push_back(h);
                }
            }
        }
        // A grain is marked as removed when it is queued, so it is queued once and the length is
        // the number of rattlers.
        out.rattlers = static_cast<int>(queue.size());
        long long left = 0;
        for (int g = 1; g <= ng1; ++g)
            if (grains[g].particle && !removed[g])
                left += count[g];
        const int remaining = out.n - out.rattlers;
        if (out.n > 0)
            out.zMech = remaining > 0 ? static_cast<double>(left) / remaining : 0.0;
    }

    // Fabric.
    fabric(fabAll, out.cpp, out.a, &out.thetaPhi);
    fabric(fabStrong, ppStrong, out.aStrong, nullptr);
    fabric(fabWeak, ppWeak, out.aWeak, nullptr);

    // Stress of every grain and of the packing.
    for (int g = 1; g <= ng1; ++g) {
        total.xx += hot[g].sum.xx;
        total.yy += hot[g].sum.yy;
        total.xy += hot[g].sum.xy;
    }
    const double area = containerArea(m, p);
    if (area > 0) {
        out.sxx = total.xx / area;
        out.syy = total.yy / area;
        out.sxy = total.xy / area;
        const Eigen e = eigen({out.sxx, out.syy, out.sxy});
        // The minus makes pressure positive under compression. Stresses of -3 along x and -1 along
        // y give p = 2, q = 1 and q/p = 0.5, with theta_sigma = 0 as the axis of strongest
        // compression.
        out.p = -(e.lo + e.hi) / 2;
        out.q = (e.hi - e.lo) / 2;
        if (out.p != 0)
            out.qOverP = out.q / out.p;
        if (e.distinct)
            out.thetaSigma = axisOf(e.loAxisDeg);
        const double pStrong = -(totalStrong.xx + totalStrong.yy) / (2 * area);
        if (out.p != 0)
            out.strongPShare = pStrong / out.p;
    }
    if (out.contacts > 0)
        out.strongShare = static_cast<double>(nStrong) / out.contacts;

    // The tail of the force distribution.
    if (avfn > 0) {
        double sum = 0;
        for (const MeasureContact& k : mc) {
            const double x = k.fn / avfn;
            if (x >= 1) {
                sum += x - 1;
                ++out.tailCount;
            }
        }
        // beta is one over the mean excess above 1: ten contacts at x = 1.5 have sum 5 and beta 2.
        // With fewer than ten, or with no excess to divide by, it stays unset, while tailCount is
        // kept.
        if (out.tailCount >= 10 && sum > 0)
            out.beta = out.tailCount / sum;
    }

    // Force chains: compressive and highly stressed grains, links, connected sets.
    std::vector<double> dx(static_cast<std::size_t>(ng1) + 1, 0.0), dy(dx.size(), 0.0);
    double sumS = 0;
    int nCompressive = 0;
    for (int g = 1; g <= ng1; ++g) {
        GrainMeasures& gm = grains[g];
        // Without an area the stress would divide by zero, so hasStress stays false and the grain
        // can join no chain.
        if (!gm.particle || !(gm.area > 0))
            continue;
        gm.hasStress = true;
        gm.sigma = {hot[g].sum.xx / gm.area, hot[g].sum.yy / gm.area, hot[g].sum.xy / gm.area};
        const LowEigen e = lowEigen(gm.sigma);
        gm.s = e.lo;
        dx[g] = e.dx;
        dy[g] = e.dy;
        if (e.distinct)
            gm.thetaD = axisOf(std::atan2(e.dy, e.dx) * DegPerRad);
        // The limit scales with the grain's own stress, so round-off around zero does not count as
        // compression.
        gm.compressive = gm.s < -1e-12 * e.magnitude;
        if (gm.compressive) {
            sumS += std::abs(gm.s);
            ++nCompressive;
        }
    }
    std::vector<char> high(static_cast<std::size_t>(ng1) + 1, 0);
    if (nCompressive > 0) {
        // The mean covers compressive grains only. For s of -1, -1 and -4 with k_s = 1 the cut is
        // 2, and only the last grain is highly stressed.
        const double cut = p.ks * (sumS / nCompressive);
        for (int g = 1; g <= ng1; ++g)
            high[g] = grains[g].highlyStressed =
                grains[g].compressive && std::abs(grains[g].s) > cut;
    }
    std::vector<ChainMeasures::Link> links;
    std::vector<int> parent(static_cast<std::size_t>(ng1) + 1);
    for (int g = 0; g <= ng1; ++g)
        parent[g] = g;
    for (const MeasureContact& k : mc) {
        if (k.g1 == 0 || k.g2 == 0)
            continue;
        if (!high[k.g1] || !high[k.g2])
            continue;
        const HotGrain &a = hot[k.g1], &b = hot[k.g2];
        const double bx = nearest(b.x - a.x, p.wx), by = nearest(b.y - a.y, p.wy);
        if (chainLinked(bx, by, dx[k.g1], dy[k.g1], dx[k.g2], dy[k.g2], p.alpha)) {
            links.push_back({k.g1, k.g2, bx, by});
            const int ra = findRoot(parent, k.g1), rb = findRoot(parent, k.g2);
            // The larger root goes under the smaller, so the root of a set is its lowest grain
            // number.
            if (ra != rb)
                parent[std::max(ra, rb)] = std::min(ra, rb);
        }
    }
    // Walking the grains in order meets every set first at its lowest grain:
    // the chains are numbered in the order of their lowest grain number.
    std::vector<int> size(static_cast<std::size_t>(ng1) + 1, 0);
    for (int g = 1; g <= ng1; ++g)
        if (grains[g].highlyStressed)
            ++size[findRoot(parent, g)];
    std::vector<int> chainOfRoot(static_cast<std::size_t>(ng1) + 1, 0);
    for (int g = 1; g <= ng1; ++g) {
        if (!grains[g].highlyStressed)
            continue;
        const int r = findRoot(parent, g);
        // Sets with fewer than m grains leave their grains at chain 0, a lone stressed grain being
        // a set of 1.
        if (size[r] < p.m)
            continue;
        if (chainOfRoot[r] == 0) {
            out.chainList.push_back({});
            // Read after the push, so chain numbers start at 1 and 0 can mean that the root has
            // none yet; the list index is one less.
            chainOfRoot[r] = static_cast<int>(out.chainList.size());
        }
        grains[g].chain = chainOfRoot[r];
        out.chainList[chainOfRoot[r] - 1].grains.push_back(g);
    }
    // Both ends of a link are in the same set, so the chain of one end decides for the link.
    for (const ChainMeasures::Link& l : links)
        if (const int c = grains[l.g].chain; c != 0)
            out.chainList[c - 1].links.push_back(l);
    int inChains = 0;
    for (ChainMeasures& ch : out.chainList) {
        ch.size = static_cast<int>(ch.grains.size());
        // Axes are averaged through doubled angles, so that d and -d count alike: axes at 10 and
        // 170 degrees average to 0 and not to 90.
        double s = 0, sin2 = 0, cos2 = 0;
        for (const int g : ch.grains) {
            s += std::abs(grains[g].s);
            // sin 2t and cos 2t of the axis t of d_g.
            sin2 += 2 * dx[g] * dy[g];
            cos2 += dx[g] * dx[g] - dy[g] * dy[g];
        }
        ch.meanS = s / ch.size;
        // Axes that cancel, such as one at 0 and one at 90 degrees, leave the chain without a
        // direction.
        if (std::sqrt(sin2 * sin2 + cos2 * cos2) > EqualShare * ch.size)
            ch.theta = axisOf(0.5 * std::atan2(sin2, cos2) * DegPerRad);
        inChains += ch.size;
        out.chainMax = std::max(out.chainMax, ch.size);
    }
    out.chains = static_cast<int>(out.chainList.size());
    if (out.n > 0)
        out.chainShare = static_cast<double>(inChains) / out.n;
    if (out.chains > 0)
        out.chainMean = static_cast<double>(inChains) / out.chains;
    return out;
}

} // namespace granoscope
