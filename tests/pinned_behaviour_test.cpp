// SPDX-License-Identifier: MIT
// Behaviours a user sees in the measures' rows and windows that the other
// tests leave open: the strong rose, the rose bins of oblique and negative
// normals, the parameters' upper limits, the blank stress fields of a grain
// row and the sign of a zero. Every expected value is worked out by hand in
// the comments beside it.

#include "analysis/measure_csv.h"
#include "analysis/measures.h"
#include "import/import_command.h"
#include "viewer_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <numbers>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace granoscope {
namespace {

constexpr double Pi = std::numbers::pi;

// Pairs of unit discs far apart from each other, each pair touching once.
class Pairs {
  public:
    Pairs() : m_(std::make_unique<ParticleModel>()), c_(std::make_unique<ContactState>())
    {
        m_->setContainer(-10, 200, -10, 10);
    }
    int disc(double x, double y, double r = 1)
    {
        ParticleModel& m = *m_;
        const int g = ++m.ngrain;
        ++m.ng1;
        m.nelg[g] = 1;
        const int e = ++m.nelem;
        ++m.nel1;
        m.rad[e] = r;
        m.xe[e] = x;
        m.ye[e] = y;
        return e; // one disc per grain: element number = grain number
    }
    void record(int e1, int e2, double x, double y, double deg, double fn)
    {
        ContactState& c = *c_;
        const int i = ++c.ncont;
        c.iec[i] = {e1, e2};
        c.xc[i] = x;
        c.yc[i] = y;
        c.angc[i] = deg * Pi / 180;
        c.fn[i] = fn;
    }
    // A pair whose normal from the first disc to the second lies at `deg`.
    void pair(double deg, double fn)
    {
        const double x = 10.0 * pairs_++, a = deg * Pi / 180;
        const int e1 = disc(x, 0), e2 = disc(x + 2 * std::cos(a), 2 * std::sin(a));
        record(e1, e2, x + std::cos(a), std::sin(a), deg, fn);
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

  private:
    std::unique_ptr<ParticleModel> m_;
    std::unique_ptr<ContactState> c_;
    int pairs_ = 0;
};

// The rose counts a normal by its axis in [0, 180) in bins of 5 degrees:
// bin = floor(axis / 5). With forces 3 and 1 the mean is
// (3 + 3 + 1 x 5) / 7 = 11/7, so only the two forces 3 are strong (3 > 11/7).
TEST(PinnedMeasures, RoseBinsOfEveryNormalAndOfTheStrongOnes)
{
    struct Case {
        double deg, fn;
        int bin; // floor(axis / 5), the axis being deg taken into [0, 180)
    } cases[] = {
        {37, 3, 7},   // 37 / 5 = 7.4
        {200, 3, 4},  // axis 20: 4
        {-30, 1, 30}, // axis 150: 30
        {92, 1, 18},  // 18.4
        {179, 1, 35}, // 35.8: the last bin
        {4.9, 1, 0},  // 0.98
        {-91, 1, 17}, // axis 89: 17.8
    };
    Pairs s;
    RoseCounts all{}, strong{};
    for (const Case& c : cases) {
        s.pair(c.deg, c.fn);
        ++all[c.bin];
        if (c.fn == 3)
            ++strong[c.bin];
    }
    const StepMeasures m = s.measure();
    ASSERT_EQ(7, m.cpp);
    for (int b = 0; b < RoseBins; ++b) {
        EXPECT_EQ(all[b], m.roseAll[b]) << "bin " << b;
        EXPECT_EQ(strong[b], m.roseStrong[b]) << "strong, bin " << b;
    }
    EXPECT_EQ(2, std::accumulate(m.roseStrong.begin(), m.roseStrong.end(), 0));
}

// The ranges of the parameters are closed at their upper ends (alpha's is
// held by the measures' own table): the largest value is taken, one past it
// is a usage error naming it.
TEST(PinnedMeasures, ParametersAtTheirUpperLimits)
{
    struct Row {
        const char* name;
        int k, m;
        double ks;
        const char* message; // empty: accepted
    } rows[] = {
        {"k 1000", 1000, 3, 1, ""},
        {"m 50000", 2, 50000, 1, ""},
        {"m 50001", 2, 50001, 1, "m must be at least 2 and at most 50000 (found 50001)"},
        {"k_s 1000000", 2, 3, 1e6, ""},
        {"k_s 1000000.5", 2, 3, 1000000.5,
         "k_s must be at least 0 and at most 1000000 (found 1000000.5)"},
    };
    for (const Row& r : rows) {
        MeasureParameters p;
        p.k = r.k;
        p.m = r.m;
        p.ks = r.ks;
        EXPECT_EQ(r.message, checkMeasureParameters(p)) << r.name;
    }
}

// A zero is written without a sign in every row ("0.0", never "-0.0").
TEST(PinnedMeasures, ZeroIsWrittenWithoutASign)
{
    EXPECT_EQ("0.0", measureNumber(-0.0));
    EXPECT_EQ("0.0", measureNumber(0.0));
    EXPECT_EQ("-0.5", measureNumber(-0.5));
}

// A disc of radius 0 held by a floor and a lid has no grain stress: its row
// keeps the step, grain, centre and contacts, leaves s, theta_d and the three
// stress components blank (five empty fields) and ends with chain 0.
TEST(PinnedMeasures, GrainRowWithoutStressLeavesItsFiveFieldsBlank)
{
    Pairs s;
    const int e = s.disc(5, 2, 0);
    s.record(e, 0, 5, 2, 90, 1);
    s.record(e, 0, 5, 2, -90, 1);
    EXPECT_EQ("3,1,5.0,2.0,2,,,,,,0\n", grainsCsvRows(3, s.measure()));
}

// Forces exactly at the mean: 5 at 0.5, 10 at 1 and 5 at 1.5 (wall contacts
// of 20 discs) have <fn> = 20 / 20 = 1. A strong contact lies above the
// mean: 5 of 20, share 0.25. The tail takes x = fn / <fn> >= 1: 15
// contacts, sum of (x - 1) = 5 x 0.5 = 2.5, beta = 15 / 2.5 = 6.
TEST(PinnedMeasures, ForcesAtTheMeanAreInTheTailButNotStrong)
{
    Pairs s;
    const double forces[3] = {0.5, 1, 1.5};
    const int counts[3] = {5, 10, 5};
    int n = 0;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < counts[k]; ++i) {
            const double x = 5.0 * ++n;
            s.record(s.disc(x, 0), 0, x, -1, -90, forces[k]);
        }
    const StepMeasures m = s.measure();
    ASSERT_EQ(20, m.contacts);
    ASSERT_TRUE(m.strongShare.has_value());
    EXPECT_DOUBLE_EQ(0.25, *m.strongShare);
    EXPECT_EQ(15, m.tailCount);
    ASSERT_TRUE(m.beta.has_value());
    EXPECT_DOUBLE_EQ(6, *m.beta);
}

// Two unit discs stacked between a floor and a lid, forces 1: both carry
// s = -2 / pi, so the mean |s| over the compressive grains is 2 / pi. A
// grain is highly stressed when |s| lies above k_s x that mean: none at
// k_s = 1, both at k_s = 0. Their branch line and stress axes are vertical
// (linked), so at k_s = 0 they form a chain when m is at most 2. A third
// disc far away touches nothing: its stress is 0, it is not compressive and
// leaves the mean alone (counted, it would lower the mean to 4 / (3 pi) and
// make both stacked discs highly stressed at k_s = 1).
TEST(PinnedMeasures, HighStressAndChainSizeAreStrictAndInclusive)
{
    struct Row {
        double ks;
        int m;
        int high, chains;
    } rows[] = {
        {1, 2, 0, 0}, // |s| equal to the mean: not above it
        {0, 2, 2, 1}, // a chain of exactly m particles
        {0, 3, 2, 0}, // two particles are fewer than m = 3
    };
    Pairs s;
    const int a = s.disc(0, 0), b = s.disc(0, 2);
    s.record(a, 0, 0, -1, -90, 1);
    s.record(a, b, 0, 1, 90, 1);
    s.record(b, 0, 0, 3, 90, 1);
    const int free = s.disc(50, 0);
    for (const Row& r : rows) {
        SCOPED_TRACE("k_s " + std::to_string(r.ks) + ", m " + std::to_string(r.m));
        MeasureParameters p;
        p.ks = r.ks;
        p.m = r.m;
        const StepMeasures m = s.measure(p);
        ASSERT_EQ(m.grains[1].s, m.grains[2].s) << "the two discs carry the same stress";
        EXPECT_NEAR(-2 / Pi, m.grains[1].s, 1e-12);
        EXPECT_EQ(r.high, int(m.grains[1].highlyStressed) + int(m.grains[2].highlyStressed));
        EXPECT_EQ(r.chains, m.chains);
        EXPECT_FALSE(m.grains[free].compressive);
    }
}

// The link rule is strict on each side: a branch line at exactly alpha = 45
// degrees to the axis of d_g (or of d_h) links nothing, even when it lies
// along the other axis. b = (1, 1) is at 45 degrees to (1, 0) and (0, 1)
// and along (1, 1), free of round-off.
TEST(PinnedMeasures, LinkRuleIsStrictOnEachSide)
{
    struct Row {
        const char* name;
        double gx, gy, hx, hy;
        bool linked;
    } rows[] = {
        {"along both axes", 1, 1, 1, 1, true},
        {"45 degrees to d_g only", 1, 0, 1, 1, false},
        {"45 degrees to d_h only", 1, 1, 0, 1, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.linked, chainLinked(1, 1, r.gx, r.gy, r.hx, r.hy, 45)) << r.name;
}

// The container of an imported LAMMPS run holds the whole box, a tilted
// box's parallelogram included. The dump writes a tilted box's bounding box
// and its tilt xy; the box itself is x in [0, 10], y in [0, 10] in both
// tilted cases, its top edge shifted by xy: with xy = 2 the parallelogram
// spans x from 0 to 12, with xy = -2 from -2 to 10.
TEST(PinnedImport, TheContainerHoldsATiltedLammpsBox)
{
    struct Case {
        const char* name;
        const char* box;
        double x1, x2, y1, y2;
    } cases[] = {
        {"upright", "ITEM: BOX BOUNDS pp pp pp\n0 10\n0 8\n-0.5 0.5\n", 0, 10, 0, 8},
        {"tilted by 2", "ITEM: BOX BOUNDS xy xz yz pp pp pp\n0 12 2\n0 10 0\n-0.5 0.5 0\n", 0, 12,
         0, 10},
        {"tilted by -2", "ITEM: BOX BOUNDS xy xz yz pp pp pp\n-2 10 -2\n0 10 0\n-0.5 0.5 0\n", -2,
         10, 0, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::TempDir dir;
        const std::string atoms = dir.write(
            "a.dump", std::string("ITEM: TIMESTEP\n7\nITEM: NUMBER OF ATOMS\n2\n") + c.box +
                          "ITEM: ATOMS id x y z radius\n1 3 5 0 0.3\n2 6 5 0 0.3\n");
        std::ostringstream out, err;
        ASSERT_EQ(0,
                  importCommand(std::vector<std::string>{"lammps", "--out", dir.file("run"), atoms},
                                out, err))
            << err.str();
        // output.dat: the step line, the wall line, then x1 x2 y1 y2.
        std::ifstream run(dir.file("run/output.dat"));
        std::string line;
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(std::getline(run, line));
        std::istringstream fields(line);
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        ASSERT_TRUE(fields >> x1 >> x2 >> y1 >> y2) << line;
        EXPECT_EQ((std::vector<double>{c.x1, c.x2, c.y1, c.y2}),
                  (std::vector<double>{x1, x2, y1, y2}));
    }
}

} // namespace
} // namespace granoscope
