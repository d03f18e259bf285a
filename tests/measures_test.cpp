// SPDX-License-Identifier: MIT
// The measures of the force network on packings small enough to work out by
// hand: every expected number is derived in the comments beside it.

#include "analysis/measure_csv.h"
#include "analysis/measures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <numeric>
#include <set>
#include <vector>

namespace granoscope {
namespace {

constexpr double Pi = std::numbers::pi;

// Relative closeness for values that are sums of a few terms.
void expectClose(double expected, double actual, double rel = 1e-12)
{
    EXPECT_NEAR(expected, actual, rel * std::max(1.0, std::abs(expected)))
        << "expected " << expected << ", found " << actual;
}

void expectClose(double expected, const std::optional<double>& actual, double rel = 1e-12)
{
    ASSERT_TRUE(actual.has_value()) << "expected " << expected << ", found an empty value";
    expectClose(expected, *actual, rel);
}

// Axes in degrees: 0 and 180 are the same axis.
void expectAxis(double expected, const std::optional<double>& actual)
{
    ASSERT_TRUE(actual.has_value()) << "expected axis " << expected << ", found none";
    EXPECT_GE(*actual, 0);
    EXPECT_LT(*actual, 180);
    const double d = std::abs(expected - *actual);
    EXPECT_LT(std::min(d, 180 - d), 1e-9) << "expected axis " << expected << ", found " << *actual;
}

// The fields of one CSV line (no quoted commas in these).
std::vector<std::string> fields(const std::string& line)
{
    std::vector<std::string> out(1);
    for (const char ch : line) {
        if (ch == ',')
            out.emplace_back();
        else if (ch != '\n')
            out.back() += ch;
    }
    return out;
}

struct Disc {
    double r, x, y;
};

// A packing built in memory: kind-1 grains first, then segment grains, and
// the contact records with <fn> as the contact reader forms it.
class Scene {
  public:
    Scene(double x1, double x2, double y1, double y2)
        : m_(std::make_unique<ParticleModel>()), c_(std::make_unique<ContactState>())
    {
        m_->setContainer(x1, x2, y1, y2);
    }

    // A kind-1 grain; returns its grain number.
    int grain(const std::vector<Disc>& discs)
    {
        ParticleModel& m = *m_;
        const int g = ++m.ngrain;
        ++m.ng1;
        m.nelg[g] = static_cast<std::int16_t>(discs.size());
        for (const Disc& d : discs) {
            const int e = ++m.nelem;
            ++m.nel1;
            m.rad[e] = d.r;
            m.xe[e] = d.x;
            m.ye[e] = d.y;
        }
        return g;
    }
    int disc(double x, double y, double r = 1) { return grain({{r, x, y}}); }
    // A kind-2 grain of one segment element; returns its element number.
    int segment(double x, double y, double half)
    {
        ParticleModel& m = *m_;
        const int g = ++m.ngrain;
        ++m.ng2;
        m.nelg[g] = 1;
        const int e = ++m.nelem;
        ++m.nel2;
        m.rad[e] = half;
        m.xe[e] = x;
        m.ye[e] = y;
        return e;
    }
    // The first element of grain g.
    int element(int g) const
    {
        int e = 1;
        for (int h = 1; h < g; ++h)
            e += m_->nelg[h];
        return e;
    }

    // A record between elements e1 and e2 (0: a wall) at (x, y), normal at
    // `deg` degrees from e1 towards e2, with stored normal force fn.
    void contact(int e1, int e2, double x, double y, double deg, double fn)
    {
        ContactState& c = *c_;
        const int i = ++c.ncont;
        c.iec[i] = {e1, e2};
        c.xc[i] = x;
        c.yc[i] = y;
        c.angc[i] = deg * Pi / 180;
        c.fn[i] = fn;
    }
    // A contact of grains g and h (both single discs of radius r) at the
    // midpoint of their centres, or of disc g with a wall at distance r in
    // direction `deg` when h is 0.
    void touch(int g, int h, double fn)
    {
        const ParticleModel& m = *m_;
        const int e = element(g);
        if (h == 0)
            return;
        const int f = element(h);
        const double dx = m.xe[f] - m.xe[e], dy = m.ye[f] - m.ye[e];
        contact(e, f, m.xe[e] + dx / 2, m.ye[e] + dy / 2, std::atan2(dy, dx) * 180 / Pi, fn);
    }
    void wall(int g, double deg, double fn)
    {
        const ParticleModel& m = *m_;
        const int e = element(g);
        const double r = m.rad[e], a = deg * Pi / 180;
        contact(e, 0, m.xe[e] + r * std::cos(a), m.ye[e] + r * std::sin(a), deg, fn);
    }

    StepMeasures measure(MeasureParameters p = {})
    {
        ContactState& c = *c_;
        c.ncon1 = c.ncont;
        double sum = 0;
        for (int i = 1; i <= c.ncont; ++i)
            sum += c.fn[i];
        c.avfn = c.ncont > 0 ? sum / c.ncont : 0;
        return measureStep(*m_, c, p);
    }

    ParticleModel& model() { return *m_; }
    ContactState& contacts() { return *c_; }

  private:
    std::unique_ptr<ParticleModel> m_;
    std::unique_ptr<ContactState> c_;
};

// The worked example of docs/analysis.md: a column of four unit discs at
// (0,0), (0,2), (0,4), (0,6) and a side disc at (2,2), in a box from (-1,-1)
// to (3,7) (area 4 x 8 = 32). Forces 1 along the column, on the floor and
// under the lid; 0.1 between (0,2) and (2,2).
Scene workedExample()
{
    Scene s(-1, 3, -1, 7);
    const int g1 = s.disc(0, 0), g2 = s.disc(0, 2), g3 = s.disc(0, 4), g4 = s.disc(0, 6);
    const int g5 = s.disc(2, 2);
    s.wall(g1, -90, 1);
    s.touch(g1, g2, 1);
    s.touch(g2, g3, 1);
    s.touch(g3, g4, 1);
    s.wall(g4, 90, 1);
    s.touch(g2, g5, 0.1);
    return s;
}

TEST(Measures, WorkedExample)
{
    Scene scene = workedExample();
    const StepMeasures s = scene.measure();
    // Five particles, four particle-particle records (three in the column,
    // one to the side disc) and two boundary records.
    EXPECT_EQ(5, s.n);
    EXPECT_EQ(4, s.cpp);
    EXPECT_EQ(2, s.cpb);
    // z = (2 x 4 + 2) / 5 = 2. With k = 2 the side disc (one contact) goes;
    // (0,2) keeps two: z_mech = (2 x 3 + 2) / 4 = 2.
    expectClose(2, s.z);
    EXPECT_EQ(1, s.rattlers);
    expectClose(2, s.zMech);
    // Fabric over the four particle-particle normals: three along y, one
    // along x: phi = diag(1/4, 3/4), a = 2 (3/4 - 1/4) = 1, axis 90.
    expectClose(1, s.a);
    expectAxis(90, s.thetaPhi);
    // Every column disc has two forces 1 along y with branch vectors of length
    // 1: sum sym(f (x) l) = yy -2; (0,2) and (2,2) also get xx -0.1 each from the
    // side contact. Sum over the grains: xx -0.2, yy -8; divided by 32.
    expectClose(-0.2 / 32, s.sxx);
    expectClose(-8.0 / 32, s.syy);
    expectClose(0, s.sxy);
    // sigma_1 = -0.25, sigma_2 = -0.00625: p = 0.128125, q = 0.121875.
    expectClose(0.128125, s.p);
    expectClose(0.121875, s.q);
    expectClose(0.121875 / 0.128125, s.qOverP);
    expectAxis(90, s.thetaSigma);
    // <fn> = (5 x 1 + 0.1) / 6 = 0.85: the five forces 1 are strong.
    expectClose(5.0 / 6, s.strongShare);
    // p of the strong contacts alone: syy = -8/32, sxx = 0: 0.125 / 0.128125.
    expectClose(0.125 / 0.128125, s.strongPShare);
    // Strong particle-particle normals all along y, the weak one along x.
    expectClose(2, s.aStrong);
    expectClose(2, s.aWeak);
    // Five contacts at x = 1 / 0.85 >= 1: fewer than 10, no tail estimate.
    EXPECT_FALSE(s.beta.has_value());
    EXPECT_EQ(5, s.tailCount);

    // Grain stresses: -2/pi along y for the column, -0.1/pi along x for
    // (0,2) and the side disc.
    for (int g = 1; g <= 4; ++g) {
        expectClose(-2 / Pi, s.grains[g].sigma.yy);
        expectClose(-2 / Pi, s.grains[g].s);
        expectAxis(90, s.grains[g].thetaD);
    }
    expectClose(-0.1 / Pi, s.grains[2].sigma.xx);
    expectClose(0, s.grains[1].sigma.xx);
    expectClose(-0.1 / Pi, s.grains[5].sigma.xx);
    expectClose(-0.1 / Pi, s.grains[5].s);
    expectAxis(0, s.grains[5].thetaD);
    // Mean |s| over the five compressive discs = (8 + 0.1) / (5 pi) = 0.51566:
    // the column is highly stressed, the side disc is not.
    for (int g = 1; g <= 4; ++g)
        EXPECT_TRUE(s.grains[g].highlyStressed) << g;
    EXPECT_FALSE(s.grains[5].highlyStressed);
    // One vertical chain of the four column discs.
    EXPECT_EQ(1, s.chains);
    ASSERT_EQ(1u, s.chainList.size());
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), s.chainList[0].grains);
    expectClose(2 / Pi, s.chainList[0].meanS);
    expectAxis(90, s.chainList[0].theta);
    expectClose(0.8, s.chainShare);
    expectClose(4, s.chainMean);
    EXPECT_EQ(4, s.chainMax);
    EXPECT_EQ(0, s.grains[5].chain);
    EXPECT_EQ(1, s.grains[3].chain);
    // Contacts: (0,0) floor and up, (0,2) down, up and side, (0,4) two,
    // (0,6) down and lid, the side disc one.
    EXPECT_EQ((std::vector<int>{2, 3, 2, 2, 1}),
              (std::vector<int>{s.grains[1].contacts, s.grains[2].contacts, s.grains[3].contacts,
                                s.grains[4].contacts, s.grains[5].contacts}));
}

// A periodic triangular lattice of unit discs at spacing 2, 4 x 4 in a cell
// of 8 x 4 sqrt(3): every disc touches six neighbours, each pair once, with
// force 1. Each disc: sum of -n (x) n over six normals 60 degrees apart =
// -3 I, so sigma_g = -3/pi I and the mean stress -3 x 16 / (32 sqrt 3) I:
// p = sqrt(3) / 2, q = 0, z = 6, a = 0.
TEST(Measures, TriangularLattice)
{
    const double h = std::sqrt(3.0);
    Scene s(0, 8, 0, 4 * h);
    int id[4][4];
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            id[row][col] = s.disc(2 * col + (row % 2), row * h);
    // Right, upper right and upper left neighbours with their images.
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            const int g = id[row][col];
            const int e = s.element(g);
            const double x = s.model().xe[e], y = s.model().ye[e];
            const int up = (row + 1) % 4;
            const int shift = row % 2; // odd rows stand half a spacing right
            const int neighbours[3] = {id[row][(col + 1) % 4], id[up][(col + shift) % 4],
                                       id[up][(col + shift + 3) % 4]};
            const double dirs[3] = {0, 60, 120};
            for (int k = 0; k < 3; ++k) {
                const double a = dirs[k] * Pi / 180;
                s.contact(e, s.element(neighbours[k]), x + std::cos(a), y + std::sin(a), dirs[k],
                          1);
            }
        }
    MeasureParameters p;
    p.wx = 8;
    p.wy = 4 * h;
    const StepMeasures m = s.measure(p);
    EXPECT_EQ(16, m.n);
    EXPECT_EQ(48, m.cpp);
    expectClose(6, m.z);
    EXPECT_EQ(0, m.rattlers);
    EXPECT_NEAR(0, m.a, 1e-12);
    EXPECT_FALSE(m.thetaPhi.has_value());
    expectClose(h / 2, m.p);
    EXPECT_NEAR(0, m.q, 1e-12);
    for (int g = 1; g <= 16; ++g) {
        expectClose(-3 / Pi, m.grains[g].sigma.xx);
        expectClose(-3 / Pi, m.grains[g].sigma.yy);
        EXPECT_NEAR(0, m.grains[g].sigma.xy, 1e-12);
        EXPECT_EQ(6, m.grains[g].contacts);
    }
}

// A periodic square lattice, 4 x 4 unit discs at spacing 2 in an 8 x 8 cell,
// force 1: z = 4, phi = I / 2 (a = 0), sigma_g = -2/pi I, p = 2 x 16 / 64.
TEST(Measures, SquareLattice)
{
    Scene s(0, 8, 0, 8);
    int id[4][4];
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            id[row][col] = s.disc(1 + 2 * col, 1 + 2 * row);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            const int e = s.element(id[row][col]);
            const double x = s.model().xe[e], y = s.model().ye[e];
            s.contact(e, s.element(id[row][(col + 1) % 4]), x + 1, y, 0, 1);
            s.contact(e, s.element(id[(row + 1) % 4][col]), x, y + 1, 90, 1);
        }
    MeasureParameters p;
    p.wx = p.wy = 8;
    const StepMeasures m = s.measure(p);
    expectClose(4, m.z);
    expectClose(4, m.zMech);
    EXPECT_NEAR(0, m.a, 1e-15);
    EXPECT_FALSE(m.thetaPhi.has_value());
    expectClose(0.5, m.p);
    EXPECT_NEAR(0, m.q, 1e-15);
    EXPECT_FALSE(m.thetaSigma.has_value()) << "an isotropic stress has no axis";
    expectClose(-2 / Pi, m.grains[6].sigma.xx);
    expectClose(-2 / Pi, m.grains[6].sigma.yy);
    // Every normal at 0 or 90 degrees: bins 0 and 18 of the rose.
    EXPECT_EQ(16, m.roseAll[0]);
    EXPECT_EQ(16, m.roseAll[18]);
    EXPECT_EQ(32, std::accumulate(m.roseAll.begin(), m.roseAll.end(), 0));
}

// Three columns of three unit discs, 3 apart in x so that only vertical
// contacts exist, between a floor and a lid, with forces 1, 1 and 4: every
// normal is vertical (a = 2, theta_phi = 90). Column discs carry -2F/pi along
// y; the mean |s| is 2 x 6 / (3 pi) = 4/pi, so only the column of force 4
// (8/pi) is highly stressed: one chain of three, axis 90.
TEST(Measures, StretchedColumnsOnlyVertical)
{
    Scene s(-1, 8, -1, 5);
    const double forces[3] = {1, 1, 4};
    int top[3];
    for (int col = 0; col < 3; ++col) {
        const double f = forces[col];
        const int a = s.disc(3 * col, 0), b = s.disc(3 * col, 2), c = s.disc(3 * col, 4);
        s.wall(a, -90, f);
        s.touch(a, b, f);
        s.touch(b, c, f);
        s.wall(c, 90, f);
        top[col] = c;
    }
    const StepMeasures m = s.measure();
    expectClose(2, m.a);
    expectAxis(90, m.thetaPhi);
    // Each column: yy sum -2F per disc, 3 discs; total -6 x 6 = -36 over 9 x 6.
    expectClose(-36.0 / 54, m.syy);
    expectClose(36.0 / 54 / 2, m.p);
    expectClose(36.0 / 54 / 2, m.q);
    expectClose(1, m.qOverP);
    expectAxis(90, m.thetaSigma);
    ASSERT_EQ(1, m.chains);
    EXPECT_EQ((std::vector<int>{7, 8, 9}), m.chainList[0].grains);
    expectAxis(90, m.chainList[0].theta);
    expectClose(8 / Pi, m.chainList[0].meanS);
    EXPECT_EQ(1, m.grains[top[2]].chain);
    expectClose(3.0 / 9, m.chainShare);
    // <fn> = (4 x 1 + 4 x 1 + 4 x 4) / 12 = 2: the four forces 4 are strong.
    expectClose(4.0 / 12, m.strongShare);
}

// A two-disc clump: radii 1 at (0, 0) and 2 at (3, 0). Area 5 pi; centre
// x = (pi x 0 + 4 pi x 3) / (5 pi) = 2.4. The record between its own discs
// (force 100) is no contact; a floor contact under the big disc at (3, -2)
// with force 1 pushes the grain with (0, 1) at branch vector (0.6, -2):
// sum sym(f (x) l) = xx 0, yy -2, xy 0.3, over the area 5 pi.
TEST(Measures, ClumpCentreAreaAndInternalRecord)
{
    Scene s(-5, 10, -2, 5);
    const int g = s.grain({{1, 0, 0}, {2, 3, 0}});
    s.contact(1, 2, 1, 0, 0, 100);
    s.contact(2, 0, 3, -2, -90, 1);
    const StepMeasures m = s.measure();
    EXPECT_EQ(1, m.n);
    EXPECT_EQ(1, m.contacts);
    EXPECT_EQ(1, m.grains[g].contacts);
    expectClose(1, m.z);
    expectClose(5 * Pi, m.grains[g].area);
    expectClose(2.4, m.grains[g].x);
    expectClose(0, m.grains[g].y);
    expectClose(0, m.grains[g].sigma.xx);
    expectClose(-2 / (5 * Pi), m.grains[g].sigma.yy);
    expectClose(0.3 / (5 * Pi), m.grains[g].sigma.xy);
    // Mean stress: the grain's sum over the box 15 x 7.
    expectClose(-2.0 / 105, m.syy);
    // <fn> of the log is (100 + 1) / 2 over both records; the contact of the
    // measures (1) lies below it: no strong contact.
    expectClose(0, m.strongShare);
}

// A clump across the edge of a periodic cell of width 10: equal discs at
// x = 0.5 and 9.5 stand at 0.5 and -0.5 as images of each other: centre 0.
TEST(Measures, ClumpAcrossThePeriodicEdge)
{
    Scene s(0, 10, 0, 10);
    const int g = s.grain({{1, 0.5, 5}, {1, 9.5, 5}});
    MeasureParameters p;
    p.wx = 10;
    const StepMeasures m = s.measure(p);
    expectClose(0, m.grains[g].x);
    expectClose(5, m.grains[g].y);
    // Not periodic: the plain centre 5.
    const StepMeasures flat = s.measure();
    expectClose(5, flat.grains[g].x);
}

// A clump's record with a segment counts as a boundary contact; a record
// between the segment and a wall, one naming an element beyond nelem, and one
// with first element 0 are in no measure.
TEST(Measures, RecordsOutsideTheMeasures)
{
    Scene s(0, 10, 0, 10);
    const int g = s.disc(5, 5);
    const int seg = s.segment(5, 3, 2);
    s.contact(s.element(g), seg, 5, 4, -90, 2);
    s.contact(seg, 0, 5, 0, -90, 3);
    s.contact(s.element(g), 99, 5, 6, 90, 3);
    s.contact(0, s.element(g), 5, 6, 90, 3);
    const StepMeasures m = s.measure();
    EXPECT_EQ(1, m.contacts);
    EXPECT_EQ(0, m.cpp);
    EXPECT_EQ(1, m.cpb);
    expectClose(1, m.z);
    // The segment pushes the disc up: f = -2 (0, -1) = (0, 2), l = (0, -1).
    expectClose(-2 / Pi, m.grains[g].sigma.yy);
    EXPECT_FALSE(m.thetaPhi.has_value()) << "no particle-particle contact";
    EXPECT_EQ(0, m.a);
}

// A pseudo-random packing: a periodic triangular lattice of 10 x 10 discs
// with forces from a fixed sequence, so that grains carry uneven stresses
// and several chains form.
struct RandomLattice {
    std::vector<Disc> discs;
    struct Rec {
        int g, h; // grain numbers
        double x, y, deg, fn;
    };
    std::vector<Rec> recs;
    double wx = 20, wy = 10 * std::sqrt(3.0);
};

RandomLattice randomLattice()
{
    RandomLattice L;
    const double h = std::sqrt(3.0);
    unsigned state = 12345;
    const auto next = [&] {
        state = state * 1103515245u + 12345u;
        return ((state >> 8) % 10000) / 10000.0;
    };
    for (int row = 0; row < 10; ++row)
        for (int col = 0; col < 10; ++col)
            L.discs.push_back({1, 2.0 * col + (row % 2), row * h});
    for (int row = 0; row < 10; ++row)
        for (int col = 0; col < 10; ++col) {
            const int g = row * 10 + col + 1;
            const int up = (row + 1) % 10, shift = row % 2;
            const int nb[3] = {row * 10 + (col + 1) % 10 + 1, up * 10 + (col + shift) % 10 + 1,
                               up * 10 + (col + shift + 9) % 10 + 1};
            const double dirs[3] = {0, 60, 120};
            for (int k = 0; k < 3; ++k) {
                const double a = dirs[k] * Pi / 180;
                const Disc& d = L.discs[g - 1];
                const double f = next() < 0.3 ? 0.05 * next() : 3 * next() * next();
                L.recs.push_back({g, nb[k], d.x + std::cos(a), d.y + std::sin(a), dirs[k], f});
            }
            if (row == 0)
                L.recs.push_back({g, 0, L.discs[g - 1].x, -1, -90, 2 * next()});
        }
    return L;
}

// The packing with its grains renumbered by `perm` (new number of old grain
// g is perm[g - 1]), the records in the order `order`, and every second
// record written with its two elements swapped.
Scene buildLattice(const RandomLattice& L, const std::vector<int>& perm,
                   const std::vector<int>& order, bool swap)
{
    Scene s(0, L.wx, -1, L.wy);
    std::vector<int> oldOf(perm.size());
    for (std::size_t g = 0; g < perm.size(); ++g)
        oldOf[perm[g] - 1] = static_cast<int>(g) + 1;
    for (const int old : oldOf)
        s.disc(L.discs[old - 1].x, L.discs[old - 1].y);
    int k = 0;
    for (const int i : order) {
        const RandomLattice::Rec& r = L.recs[i];
        const int e1 = perm[r.g - 1];
        const int e2 = r.h == 0 ? 0 : perm[r.h - 1];
        if (swap && e2 != 0 && (k++ % 2 == 1))
            s.contact(e2, -e1, r.x, r.y, r.deg + 180, r.fn);
        else
            s.contact(e1, e2, r.x, r.y, r.deg, r.fn);
    }
    return s;
}

TEST(Measures, OrderOfGrainsAndContactsDoesNotMatter)
{
    const RandomLattice L = randomLattice();
    std::vector<int> identity(L.discs.size()), order(L.recs.size());
    std::iota(identity.begin(), identity.end(), 1);
    std::iota(order.begin(), order.end(), 0);
    MeasureParameters p;
    p.wx = L.wx;
    p.wy = L.wy;
    Scene plainScene = buildLattice(L, identity, order, false);
    const StepMeasures a = plainScene.measure(p);
    ASSERT_GE(a.chains, 3) << "the fixture must hold several chains";

    std::vector<int> perm = identity;
    std::reverse(perm.begin(), perm.end());
    std::rotate(perm.begin(), perm.begin() + 37, perm.end());
    std::vector<int> shuffled = order;
    for (std::size_t i = 0; i + 1 < shuffled.size(); i += 3)
        std::swap(shuffled[i], shuffled[shuffled.size() - 1 - i]);
    Scene otherScene = buildLattice(L, perm, shuffled, true);
    const StepMeasures b = otherScene.measure(p);

    // The chains as sets of the unshuffled grain numbers.
    const auto asSets = [](const StepMeasures& s, const std::vector<int>& oldOfNew) {
        std::set<std::set<int>> sets;
        for (const ChainMeasures& ch : s.chainList) {
            std::set<int> one;
            for (const int g : ch.grains)
                one.insert(oldOfNew[g - 1]);
            sets.insert(one);
        }
        return sets;
    };
    std::vector<int> oldOfNew(perm.size());
    for (std::size_t g = 0; g < perm.size(); ++g)
        oldOfNew[perm[g] - 1] = static_cast<int>(g) + 1;
    EXPECT_EQ(asSets(a, identity), asSets(b, oldOfNew));
    // Chains numbered by their lowest grain number in each numbering.
    for (const StepMeasures* s : {&a, &b})
        for (std::size_t i = 1; i < s->chainList.size(); ++i)
            EXPECT_LT(s->chainList[i - 1].grains.front(), s->chainList[i].grains.front());

    EXPECT_EQ(a.rattlers, b.rattlers);
    EXPECT_EQ(a.chains, b.chains);
    EXPECT_EQ(a.chainMax, b.chainMax);
    for (const auto& [x, y] : {std::pair{a.a, b.a},
                               {a.p, b.p},
                               {a.q, b.q},
                               {a.sxy, b.sxy},
                               {*a.z, *b.z},
                               {*a.zMech, *b.zMech},
                               {*a.chainShare, *b.chainShare},
                               {*a.strongShare, *b.strongShare},
                               {a.aStrong, b.aStrong}})
        expectClose(x, y, 1e-12);
    for (int g = 1; g <= 100; ++g) {
        expectClose(a.grains[g].s, b.grains[perm[g - 1]].s, 1e-12);
        EXPECT_EQ(a.grains[g].chain == 0, b.grains[perm[g - 1]].chain == 0) << g;
    }
}

// The link rule on its own: the branch line against the axes of d_g and d_h.
TEST(Measures, LinkRuleTable)
{
    struct Row {
        const char* name;
        double bdeg; // branch line direction
        double gdeg; // axis of d_g
        double hdeg; // axis of d_h
        double alpha;
        bool linked;
    };
    const Row rows[] = {
        {"44 degrees to both axes", 44, 0, 0, 45, true},
        {"45 degrees to both axes", 45, 0, 0, 45, false},
        {"46 degrees to both axes", 46, 0, 0, 45, false},
        {"136 degrees: acute angle 44", 136, 0, 0, 45, true},
        {"one axis reversed", 30, 0, 180, 45, true},
        {"one axis reversed, both 10 off", 100, 90, 270, 45, true},
        {"near one axis, far from the other", 10, 0, 60, 45, false},
        {"alpha 90 links all but the perpendicular", 89, 0, 0, 90, true},
        {"perpendicular at alpha 90", 90, 0, 0, 90, false},
    };
    for (const Row& r : rows) {
        const auto ux = [](double deg) { return std::cos(deg * Pi / 180); };
        const auto uy = [](double deg) { return std::sin(deg * Pi / 180); };
        double bx = 2 * ux(r.bdeg), by = 2 * uy(r.bdeg);
        if (r.bdeg == 45) // exactly on the border, free of round-off
            bx = by = 1;
        if (r.bdeg == 90)
            bx = 0, by = 2;
        EXPECT_EQ(r.linked, chainLinked(bx, by, ux(r.gdeg), r.gdeg == 0 ? 0 : uy(r.gdeg),
                                        ux(r.hdeg), r.hdeg == 0 ? 0 : uy(r.hdeg), r.alpha))
            << r.name;
    }
    EXPECT_FALSE(chainLinked(0, 0, 1, 0, 1, 0, 45)) << "a branch line of length 0";
}

// Two discs g at (0, 0) and h at 2 (cos b, sin b), each squeezed along x by a
// pair of wall forces (10 for g; fh for h), joined by a record of force 0,
// plus two discs far away squeezed by forces 1. Grain stress -2F/pi along x;
// mean |s| = (20 + 2 fh + 4) / (4 pi).
StepMeasures linkPair(double bdeg, double fh, int m, double alpha = 45)
{
    Scene s(-20, 20, -20, 20);
    const double b = bdeg * Pi / 180;
    const int g = s.disc(0, 0), h = s.disc(2 * std::cos(b), 2 * std::sin(b));
    const int f1 = s.disc(-10, -10), f2 = s.disc(10, -10);
    for (const auto& [grain, f] : {std::pair{g, 10.0}, {h, fh}, {f1, 1.0}, {f2, 1.0}}) {
        s.wall(grain, 0, f);
        s.wall(grain, 180, f);
    }
    s.touch(g, h, 0);
    MeasureParameters p;
    p.m = m;
    p.alpha = alpha;
    return s.measure(p);
}

TEST(Measures, LinksThroughTheWholeMeasure)
{
    // Mean |s| = 44 / (4 pi) = 11/pi; g and h at 20/pi are highly stressed.
    EXPECT_EQ(1, linkPair(44, 10, 2).chains) << "44 degrees: linked";
    EXPECT_EQ(0, linkPair(46, 10, 2).chains) << "46 degrees: not linked";
    EXPECT_EQ(1, linkPair(136, 10, 2).chains) << "136 degrees: acute angle 44";
    EXPECT_EQ(1, linkPair(50, 10, 2, 60).chains) << "alpha 60 links at 50 degrees";
    // fh = 1: mean (20 + 2 + 4) / (4 pi) = 6.5/pi; h at 2/pi is not highly stressed.
    EXPECT_EQ(0, linkPair(0, 1, 2).chains) << "one grain not highly stressed";
    EXPECT_EQ(0, linkPair(0, 10, 3).chains) << "two linked grains only: no chain of 3";
    const StepMeasures two = linkPair(0, 10, 2);
    ASSERT_EQ(1, two.chains);
    EXPECT_EQ((std::vector<int>{1, 2}), two.chainList[0].grains);
    expectAxis(0, two.chainList[0].theta);
    EXPECT_FALSE(two.chainMean.has_value() && two.chains == 0);
    EXPECT_FALSE(linkPair(0, 10, 3).chainMean.has_value()) << "no chain: chain_mean empty";
    EXPECT_EQ(0, linkPair(0, 10, 3).chainMax);
}

// A chain at 60 degrees across the edge of a cell of width 10: discs at
// (8, 2), (9, 2 + sqrt 3), (10 -> 0, 2 + 2 sqrt 3), (11 -> 1, 2 + 3 sqrt 3),
// with forces 10 between neighbours (contact points beside e1) and at both
// ends, and two discs squeezed by 1 elsewhere. Through the nearest image the
// branch lines run at 60 degrees and every chain disc carries -20/pi along
// the line: one chain of four. Without the image, the line from (9, ..) to
// (0, ..) runs at about 174 degrees, 66 from the axis, and l for the far
// side of that contact is wrong by 10.
TEST(Measures, PeriodicChainAcrossTheEdge)
{
    const double h = std::sqrt(3.0);
    Scene s(0, 10, 0, 30);
    int g[4];
    for (int k = 0; k < 4; ++k)
        g[k] = s.disc(std::fmod(8.0 + k, 10.0), 2 + k * h);
    const double ux = 0.5, uy = h / 2;
    for (int k = 0; k < 3; ++k) {
        const double x = 8.0 + k + ux, y = 2 + k * h + uy;
        s.contact(s.element(g[k]), s.element(g[k + 1]), std::fmod(x, 10.0), y, 60, 10);
    }
    s.contact(s.element(g[0]), 0, 8 - ux, 2 - uy, 240, 10);
    s.contact(s.element(g[3]), 0, 1 + ux, 2 + 3 * h + uy, 60, 10);
    for (const double y : {20.0, 25.0}) {
        const int f = s.disc(5, y);
        s.wall(f, 0, 1);
        s.wall(f, 180, 1);
    }
    MeasureParameters p;
    p.wx = 10;
    const StepMeasures m = s.measure(p);
    ASSERT_EQ(1, m.chains);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), m.chainList[0].grains);
    expectAxis(60, m.chainList[0].theta);
    for (int k = 0; k < 4; ++k) {
        expectClose(-20 / Pi, m.grains[g[k]].s);
        expectAxis(60, m.grains[g[k]].thetaD);
    }
    // Area 10 x 30 (one periodic length times the walls' other side).
    expectClose(300, containerArea(s.model(), p));
}

// The tail of P(x): ten forces 0.9 and ten at 2 (1 + 0.1 i), i = 1..10; the
// mean is (9 + 20 + 11) / 20 = 2, so the high ones stand at x = 1 + 0.1 i
// and mean(x - 1) = 0.55: beta = 1 / 0.55.
TEST(Measures, TailEstimate)
{
    const auto build = [](int high, double low) {
        auto s = std::make_unique<Scene>(-50, 50, -50, 50);
        for (int i = 0; i < 10; ++i)
            s->wall(s->disc(4.0 * i - 20, -10), -90, low);
        for (int i = 1; i <= high; ++i)
            s->wall(s->disc(4.0 * i - 20, 10), 90, 2 * (1 + 0.1 * i));
        return s;
    };
    StepMeasures m = build(10, 0.9)->measure();
    EXPECT_EQ(10, m.tailCount);
    expectClose(1 / 0.55, m.beta);
    // Half of the contacts in the tail: density at x = 1 is 0.5 beta.
    expectClose(0.5 / 0.55, tailDensity(m, 1));
    expectClose(0.5 / 0.55 * std::exp(-0.5 / 0.55), tailDensity(m, 1.5));
    EXPECT_EQ(0, tailDensity(m, 0.99));
    // Nine contacts at x >= 1: no estimate.
    m = build(9, 0.9)->measure();
    EXPECT_EQ(9, m.tailCount);
    EXPECT_FALSE(m.beta.has_value());
    // A mean force of 0 or below: no estimate.
    auto s = build(10, 0.9);
    for (int i = 1; i <= s->contacts().ncont; ++i)
        s->contacts().fn[i] = -s->contacts().fn[i];
    EXPECT_FALSE(s->measure().beta.has_value());
}

TEST(Measures, EmptyStepAndUndefinedValues)
{
    Scene s(0, 10, 0, 10);
    StepMeasures m = s.measure();
    EXPECT_EQ(0, m.n);
    EXPECT_FALSE(m.z || m.zMech || m.chainShare || m.strongShare || m.qOverP || m.thetaSigma ||
                 m.thetaPhi || m.beta || m.chainMean || m.strongPShare);
    EXPECT_EQ(0, m.chainMax);
    EXPECT_EQ("0,,,0,0.0,,0.0,0.0,0.0,0.0,0.0,,,,,0.0,0.0,,0,,,0", measuresCsvRow(0, m));
    // One disc with one contact: a rattler; z_mech = 0, not empty.
    const int g = s.disc(5, 5);
    s.wall(g, 90, 1);
    m = s.measure();
    expectClose(1, m.z);
    EXPECT_EQ(1, m.rattlers);
    expectClose(0, m.zMech);
    // A disc of radius 0 has no grain stress and is never compressive.
    Scene z(0, 10, 0, 10);
    const int g0 = z.disc(5, 5, 0);
    z.wall(g0, 90, 1);
    z.wall(g0, -90, 1);
    m = z.measure();
    EXPECT_FALSE(m.grains[g0].hasStress);
    EXPECT_FALSE(m.grains[g0].compressive);
    // ... but its contacts enter the mean stress: l = 0 here, so p = 0.
    EXPECT_EQ(0, m.p);
}

// Rattlers go round after round: a dangling line of three discs on a wall,
// the last with one contact. k = 2 removes it, then its neighbour (left with
// one), then the first (left with the wall only): 3 rattlers, z_mech = 0.
// Beside them a disc held by two walls stays: z_mech = 2 / 1. With k = 1
// none goes (every disc has a contact); with k = 3 all four go.
TEST(Measures, RattlersGoRoundAfterRound)
{
    Scene s(-10, 10, -10, 10);
    const int a = s.disc(0, 0), b = s.disc(2, 0), c = s.disc(4, 0), d = s.disc(0, 5);
    s.wall(a, 180, 1);
    s.touch(a, b, 1);
    s.touch(b, c, 1);
    s.wall(d, 90, 1);
    s.wall(d, -90, 1);
    StepMeasures m = s.measure();
    expectClose(7.0 / 4, m.z); // two particle-particle, three boundary: (4 + 3) / 4
    EXPECT_EQ(3, m.rattlers);
    expectClose(2, m.zMech);
    MeasureParameters p;
    p.k = 1;
    m = s.measure(p);
    EXPECT_EQ(0, m.rattlers);
    expectClose(7.0 / 4, m.zMech);
    p.k = 3;
    m = s.measure(p);
    EXPECT_EQ(4, m.rattlers);
    expectClose(0, m.zMech);
}

TEST(Measures, ParametersOutOfRange)
{
    struct Row {
        const char* name;
        MeasureParameters p;
        const char* message; // empty: accepted
    };
    const auto with = [](auto set) {
        MeasureParameters p;
        set(p);
        return p;
    };
    const Row rows[] = {
        {"defaults", {}, ""},
        {"k 0", with([](auto& p) { p.k = 0; }), ""},
        {"k -1", with([](auto& p) { p.k = -1; }),
         "k must be at least 0 and at most 1000 (found -1)"},
        {"k 1001", with([](auto& p) { p.k = 1001; }),
         "k must be at least 0 and at most 1000 (found 1001)"},
        {"k_s 0", with([](auto& p) { p.ks = 0; }), ""},
        {"k_s -0.5", with([](auto& p) { p.ks = -0.5; }),
         "k_s must be at least 0 and at most 1000000 (found -0.5)"},
        {"k_s NaN", with([](auto& p) { p.ks = std::nan(""); }),
         "k_s must be at least 0 and at most 1000000 (found nan)"},
        {"alpha 0", with([](auto& p) { p.alpha = 0; }),
         "alpha must be above 0 and at most 90 (found 0)"},
        {"alpha 90", with([](auto& p) { p.alpha = 90; }), ""},
        {"alpha 90.5", with([](auto& p) { p.alpha = 90.5; }),
         "alpha must be above 0 and at most 90 (found 90.5)"},
        {"m 1", with([](auto& p) { p.m = 1; }), "m must be at least 2 and at most 50000 (found 1)"},
        {"m 2", with([](auto& p) { p.m = 2; }), ""},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.message, checkMeasureParameters(r.p)) << r.name;
}

TEST(MeasuresCsv, NumbersAndRows)
{
    EXPECT_EQ("2.0", measureNumber(2));
    EXPECT_EQ("0.1", measureNumber(0.1));
    EXPECT_EQ("-0.00625", measureNumber(-0.00625));
    EXPECT_EQ("1.0e-05", measureNumber(1e-5));
    EXPECT_EQ("1.5e+300", measureNumber(1.5e300));
    EXPECT_EQ("0.6366197723675814", measureNumber(2 / Pi)) << "17 digits where needed";
    EXPECT_EQ("k=2 k_s=1 alpha=45 m=3", describeMeasureParameters({}));

    Scene scene = workedExample();
    const StepMeasures s = scene.measure();
    EXPECT_EQ("step,chain,size,mean_s,theta_chain,grains", chainsCsvHeader());
    const std::string chain = chainsCsvRows(7, s);
    ASSERT_EQ(0u, chain.find("7,1,4,"));
    EXPECT_EQ(chain.size() - 16, chain.find(",90.0,\"1 2 3 4\"\n"));
    expectClose(2 / Pi, std::stod(chain.substr(6)));

    EXPECT_EQ("step,grain,x,y,contacts,s,theta_d,sxx,syy,sxy,chain", grainsCsvHeader());
    const std::string grains = grainsCsvRows(7, s);
    EXPECT_EQ(5, std::count(grains.begin(), grains.end(), '\n'));
    const std::vector<std::string> first = fields(grains.substr(0, grains.find('\n')));
    ASSERT_EQ(11u, first.size());
    EXPECT_EQ("7", first[0]);
    EXPECT_EQ("1", first[1]);
    EXPECT_EQ("0.0", first[2]);
    EXPECT_EQ("0.0", first[3]);
    EXPECT_EQ("2", first[4]);
    expectClose(-2 / Pi, std::stod(first[5]));
    EXPECT_EQ("90.0", first[6]);
    expectClose(-2 / Pi, std::stod(first[8]));
    EXPECT_EQ("1", first[10]);
    EXPECT_NE(std::string::npos, grains.find("\n7,5,2.0,2.0,1,"));
    EXPECT_EQ("0", fields(grains.substr(grains.rfind("\n7,5,") + 1)).back());

    EXPECT_EQ("step,z,z_mech,rattlers,a,theta_phi,sxx,syy,sxy,p,q,q/p,theta_sigma,strong_share,"
              "strong_p_share,a_strong,a_weak,beta,chains,chain_share,chain_mean,chain_max",
              measuresCsvHeader());
    const std::vector<std::string> row = fields(measuresCsvRow(7, s));
    ASSERT_EQ(22u, row.size());
    EXPECT_EQ("7", row[0]);
    EXPECT_EQ("2.0", row[1]);
    EXPECT_EQ("1", row[3]);
    EXPECT_EQ("90.0", row[5]);
    EXPECT_EQ("", row[17]) << "beta";
    EXPECT_EQ("1", row[18]);
    EXPECT_EQ("0.8", row[19]);
    EXPECT_EQ("4.0", row[20]);
    EXPECT_EQ("4", row[21]);
}

} // namespace
} // namespace granoscope
