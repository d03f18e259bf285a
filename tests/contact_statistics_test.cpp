// SPDX-License-Identifier: MIT
// The per-step contact statistics: the row of a step, the force distribution,
// and the rows the viewer hands to its host as it reads steps.

#include "contacts/contact_reader.h"
#include "contacts/contact_statistics.h"
#include "viewer_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace granoscope {
namespace {

using testing::ViewerHarness;

// A step in memory with these forces (fn(1..n)); the first `ncon1` are the first group.
ContactState stepWith(const std::vector<double>& forces, int ncon1, float ratio = 1.0f)
{
    ContactState c;
    c.ncont = static_cast<int>(forces.size());
    c.ncon1 = ncon1;
    double sum = 0;
    for (std::size_t i = 0; i < forces.size(); ++i) {
        c.fn[i + 1] = forces[i];
        sum += forces[i];
    }
    c.avfn = forces.empty() ? 0 : sum / c.ncont;
    c.avrot = 0.125;
    c.ratio = ratio;
    return c;
}

TEST(StepStatistics, CountsStrongContactsAsGrainSelectMarksThemAndFindsTheLargestForce)
{
    struct Case {
        const char* name;
        std::vector<double> forces;
        int ncon1;
        float ratio;
        int nstrong;
        double fnmax;
    };
    const std::vector<Case> cases = {
        // The worked step: mean 2.5; only 4.0 is above it (2.5 is not greater than 2.5).
        {"worked step", {4.0, 1.0, 2.5}, 2, 1.0f, 1, 4.0},
        // Mean 2: 3.5 is not above 1.75 x 2 = 3.5, but above 1.7 x 2.
        {"equal to the threshold", {3.5, 0.5}, 2, 1.75f, 0, 3.5},
        {"just above the threshold", {3.5, 0.5}, 2, 1.7f, 1, 3.5},
        // Tensile contacts count in the mean; the largest force is still the largest.
        {"tensile contacts", {-2.0, -1.0, 9.0}, 0, 1.0f, 1, 9.0},
        {"all tensile", {-2.0, -1.0}, 1, 1.0f, 1, -1.0},
        {"ratio zero", {1.0, 2.0, 3.0}, 3, 0.0f, 3, 3.0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const ContactState c = stepWith(k.forces, k.ncon1, k.ratio);
        const StepStatistics s = stepStatistics(7, c);
        EXPECT_EQ(s.istep, 7);
        EXPECT_EQ(s.ncon1, k.ncon1);
        EXPECT_EQ(s.n2, static_cast<int>(k.forces.size()) - k.ncon1);
        EXPECT_EQ(s.avfn, c.avfn);
        EXPECT_EQ(s.avrot, 0.125);
        EXPECT_EQ(s.nstrong, k.nstrong);
        EXPECT_EQ(s.fnmax, k.fnmax);
        // The same rule as the marks of "grain select".
        ContactState marked = c;
        for (int i = 1; i <= marked.ncont; ++i)
            marked.iec[i] = {i, 0};
        markStrongContacts(marked, marked.ncont);
        int marks = 0;
        for (int e = 1; e <= marked.ncont; ++e)
            marks += marked.isel[e] == -1 ? 1 : 0;
        EXPECT_EQ(marks, k.nstrong);
    }
}

TEST(StepStatistics, CsvRowCarriesTheLogsDigits)
{
    StepStatistics s;
    s.istep = 12;
    s.ncon1 = 197;
    s.n2 = 8;
    s.avfn = 14.744487317073171;
    s.avrot = 1.0 / 3.0;
    s.nstrong = 80;
    s.fnmax = 1e-20;
    EXPECT_EQ(statisticsCsvHeader(), "step,ncon1,n2,mean_fn,mean_rotation,above_ratio_mean,max_fn");
    EXPECT_EQ(statisticsCsvRow(s), "12,197,8,14.7444873170732,0.333333333333333,80,1E-20");
    EXPECT_EQ(averagesLine(s.avfn, s.avrot),
              std::string(msg::AveragesPrefix) + "14.7444873170732 and 0.333333333333333");

    StatisticsSeries series;
    series.add(s);
    s.istep = 13;
    series.add(s);
    std::ostringstream out;
    series.writeCsv(out);
    EXPECT_EQ(out.str(), statisticsCsvHeader() + "\n" + statisticsCsvRow(series.rows()[0]) + "\n" +
                             statisticsCsvRow(series.rows()[1]) + "\n");
    series.restart();
    EXPECT_TRUE(series.rows().empty());
}

TEST(ForceDistribution, IsANormalisedDensityOfTheForceRatios)
{
    // Mean 2: ratios 0, 0.5, 0.5, 1, 1, 1, 1.5, 4 over 4 bins of width 1 from 0 to 4.
    const std::vector<double> fn = {0.0, 1.0, 1.0, 2.0, 2.0, 2.0, 3.0, 8.0};
    const auto bins = forceDistribution(fn, 2.0, 4);
    ASSERT_EQ(bins.size(), 3u); // the bin from 2 to 3 is empty and left out
    EXPECT_DOUBLE_EQ(bins[0].centre, 0.5);
    EXPECT_DOUBLE_EQ(bins[0].density, 3.0 / 8.0);
    EXPECT_DOUBLE_EQ(bins[1].centre, 1.5);
    EXPECT_DOUBLE_EQ(bins[1].density, 4.0 / 8.0);
    EXPECT_DOUBLE_EQ(bins[2].centre, 3.5); // the largest ratio lies in the last bin
    EXPECT_DOUBLE_EQ(bins[2].density, 1.0 / 8.0);

    // Tensile forces widen the range below 0; the densities still integrate to 1.
    const std::vector<double> mixed = {-3.0, 1.0, 2.0, 4.0, 6.0, 8.0};
    const auto m = forceDistribution(mixed, 3.0);
    ASSERT_FALSE(m.empty());
    EXPECT_LT(m.front().centre, 0.0);
    const double width = (8.0 / 3.0 + 1.0) / 5; // 5 bins at least
    double area = 0;
    for (const DensityBin& b : m)
        area += b.density * width;
    EXPECT_NEAR(area, 1.0, 1e-12);

    EXPECT_TRUE(forceDistribution({}, 1.0).empty());
    EXPECT_TRUE(forceDistribution(fn, 0.0).empty());
    EXPECT_TRUE(forceDistribution(std::vector<double>{-1.0, -2.0}, -1.5).empty());
}

// The viewer hands one row to the host per averages line it logs, and tells it
// when the run starts again from its first step.
TEST(ViewerStatistics, OneRowPerAveragesLineAndARestartPerFirstStep)
{
    ViewerHarness h;
    h.openTwoStepRun();
    EXPECT_EQ(h.host.restarts, 1);
    EXPECT_TRUE(h.host.statistics.empty()); // contacts are off after opening

    const std::size_t before = h.messageCount();
    h.viewer.option3Click(); // rewinds and reads step 1 with its contacts
    h.viewer.stepByStep();
    EXPECT_EQ(h.host.restarts, 2);
    ASSERT_EQ(h.host.statistics.size(), 2u);
    const StepStatistics& s1 = h.host.statistics[0];
    EXPECT_EQ(s1.istep, 1);
    EXPECT_EQ(s1.ncon1, 2);
    EXPECT_EQ(s1.n2, 1);
    EXPECT_EQ(s1.avfn, 2.5);
    EXPECT_EQ(s1.avrot, 0.25);
    EXPECT_EQ(s1.nstrong, 1);
    EXPECT_EQ(s1.fnmax, 4.0);
    const StepStatistics& s2 = h.host.statistics[1];
    EXPECT_EQ(s2.istep, 2);
    EXPECT_EQ(s2.ncon1, 1);
    EXPECT_EQ(s2.n2, 0);
    EXPECT_EQ(s2.avfn, 3.0);
    EXPECT_EQ(s2.avrot, 0.0);
    EXPECT_EQ(s2.nstrong, 0);
    EXPECT_EQ(s2.fnmax, 3.0);

    std::vector<std::string> averages;
    for (const std::string& m : h.messagesSince(before))
        if (m.rfind(std::string(msg::AveragesPrefix), 0) == 0)
            averages.push_back(m);
    ASSERT_EQ(averages.size(), 2u);
    EXPECT_EQ(averages[0], averagesLine(s1.avfn, s1.avrot));
    EXPECT_EQ(averages[1], averagesLine(s2.avfn, s2.avrot));

    // "ratio" renews the marks but reads nothing: no row.
    h.host.answer("2");
    h.viewer.ratioButton();
    EXPECT_EQ(h.host.statistics.size(), 2u);
    // "no" stops the reading; "Reset" restarts the run without rows.
    h.viewer.option1Click();
    h.viewer.reset();
    EXPECT_EQ(h.host.restarts, 3);
    EXPECT_EQ(h.host.statistics.size(), 2u);
}

// A step without contacts logs no line and gives no row; a mismatch neither.
TEST(ViewerStatistics, StepsWithoutContactsOrOutOfLineGiveNoRow)
{
    ViewerHarness h;
    h.dir.write("cont2.dat", "1 0 0\n2 1 0\n5 1 0\n");
    h.dir.write("cont.dat", "1 2 2.5 2.0 0.0 -3.0 0\n1 2 2.5 2.0 0.0 -3.0 0\n");
    h.openOutput(h.dir.write("output.dat", testing::stepOutput(3)));
    h.viewer.option2Click();
    h.viewer.stepByStep();
    h.viewer.stepByStep(); // step 3 meets step line 5: the second file's reading error
    ASSERT_EQ(h.host.statistics.size(), 1u);
    EXPECT_EQ(h.host.statistics[0].istep, 2);
    EXPECT_EQ(h.host.messageTexts().back(), msg::ContactMismatch);
}

} // namespace
} // namespace granoscope
