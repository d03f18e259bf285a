// SPDX-License-Identifier: MIT
// The demo simulator's files must read back with the viewer's own readers:
// every step record complete, the contact files in step with the output file.

#include "contacts/contact_reader.h"
#include "model/model_readers.h"

#include "dem_sim.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace granoscope;

namespace {

struct ReadBack {
    int steps = 0;
    int ngrain = 0, nelem = 0;
    int maxContacts = 0;
};

// Reads input, output and both contact files to their ends; fails the test on any error.
ReadBack readAll(const std::string& input, const std::string& output, const std::string& cnt,
                 const std::string& cn2, const Capacity& capacity = {})
{
    ReadBack r;
    ParticleModel m;
    m.capacity = capacity;
    auto in = NumberStream::openFile(input);
    EXPECT_TRUE(in);
    std::vector<std::string> log;
    EXPECT_EQ(readInputFile(*in, m, [&](const std::string& t) { log.push_back(t); }),
              InputKind::Packing);
    EXPECT_TRUE(in->atEnd());
    const int inputElements = m.nelem;

    auto out = NumberStream::openFile(output);
    auto records = NumberStream::openFile(cnt);
    auto stepLines = NumberStream::openFile(cn2);
    EXPECT_TRUE(out && records && stepLines);
    readOutputHeader(*out, m);
    ContactState c;
    c.capacity = capacity;
    while (!out->atEnd()) {
        readStepRecord(*out, m, StepReadMode::Full);
        ++r.steps;
        EXPECT_EQ(m.istep, r.steps) << "step records are numbered 1, 2, 3, ...";
        EXPECT_NE(readContactStep(*stepLines, *records, m.istep, c, m), ContactStepResult::Mismatch)
            << "contact step line out of step at " << m.istep;
        r.maxContacts = std::max(r.maxContacts, c.ncont);
    }
    EXPECT_TRUE(records->atEnd());
    EXPECT_TRUE(stepLines->atEnd());
    EXPECT_EQ(m.nelem, inputElements);
    r.ngrain = m.ngrain;
    r.nelem = m.nelem;
    return r;
}

} // namespace

TEST(DemoSim, GeneratedRunReadsBackWithTheViewersReaders)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    demosim::DemoSimOptions o;
    o.outDir = dir.path().toStdString();
    o.grains = 40;
    o.savedSteps = 6;
    o.every = 400;
    o.settle = 20000;
    o.name = "t1";
    const demosim::DemoSimSummary s = demosim::runDemoSim(o);
    const ReadBack r = readAll(s.inputFile.string(), s.outputFile.string(), s.contactFile.string(),
                               s.contactStepFile.string());
    EXPECT_EQ(r.steps, 6);
    EXPECT_EQ(r.ngrain, s.grains);
    EXPECT_EQ(r.nelem, s.elements);
    EXPECT_EQ(r.maxContacts, s.maxContacts);
    EXPECT_GT(r.maxContacts, 0) << "a settled run has contacts";
}

TEST(DemoSim, BundledExampleReadsBack)
{
    const std::string ex = std::string(GRANOSCOPE_SOURCE_DIR) + "/examples/";
    const ReadBack r =
        readAll(ex + "input.dat", ex + "out-ex.dat", ex + "cnt-ex.dat", ex + "cn2-ex.dat");
    EXPECT_EQ(r.steps, 100);
    EXPECT_EQ(r.ngrain, 223);
    EXPECT_EQ(r.nelem, 673);
    EXPECT_GT(r.maxContacts, 400);
}

// Beyond what the settling run holds, --grains asks for the dense packing: a
// run that opens only with a raised capacity, two contacts a disc or so.
TEST(DemoSim, DensePackingOfManyDiscsReadsBackWithARaisedCapacity)
{
    const demosim::ParsedArgs parsed = demosim::parseDemoSimArgs({"--grains", "60000"});
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    EXPECT_TRUE(parsed.options.dense);
    EXPECT_FALSE(demosim::parseDemoSimArgs({"--grains", "220"}).options.dense);
    EXPECT_FALSE(demosim::parseDemoSimArgs({"--grains", "10000001"}).error.empty());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    demosim::DemoSimOptions o = parsed.options;
    o.outDir = dir.path().toStdString();
    o.name = "dense";
    const demosim::DemoSimSummary s = demosim::runDemoSim(o);
    EXPECT_EQ(s.elements, 60000);
    EXPECT_EQ(s.grains, 60000);
    EXPECT_EQ(s.savedSteps, 5);
    // A triangular lattice has three neighbour pairs a disc; about two of them touch.
    EXPECT_GT(s.maxContacts, 60000 * 3 / 2);
    EXPECT_LT(s.maxContacts, 60000 * 3);
    const ReadBack r = readAll(s.inputFile.string(), s.outputFile.string(), s.contactFile.string(),
                               s.contactStepFile.string(), Capacity{60000, 240000});
    EXPECT_EQ(r.steps, 5);
    EXPECT_EQ(r.nelem, 60000);
    EXPECT_EQ(r.maxContacts, s.maxContacts);

    ParticleModel m; // the default capacity refuses the run at its grain counts
    auto out = NumberStream::openFile(s.outputFile.string());
    EXPECT_THROW(readOutputHeader(*out, m), ReadError);
}

// --clumps joins neighbouring discs of the dense packing's rows into rigid
// clumps of 1 to 4 discs. The run reads back, and its contacts are those of
// the positions written: every pair of discs of two grains that overlap is a
// contact, no contact joins discs that are apart, and the discs of one clump,
// which overlap, never make a contact between themselves. (Positions and
// radii are written to 0.001 mm: pairs within 0.004 mm of touching may go
// either way.)
TEST(DemoSim, DenseClumpsReadBackWithTheContactsOfTheirPositions)
{
    demosim::DemoSimOptions bad;
    bad.clumps = true;
    EXPECT_THROW(demosim::runDemoSim(bad), std::invalid_argument); // not the dense packing

    const demosim::ParsedArgs parsed =
        demosim::parseDemoSimArgs({"--clumps", "--grains", "3000", "--steps", "3"});
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    EXPECT_TRUE(parsed.options.dense);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    demosim::DemoSimOptions o = parsed.options;
    o.outDir = dir.path().toStdString();
    o.name = "clumps";
    const demosim::DemoSimSummary s = demosim::runDemoSim(o);
    EXPECT_EQ(s.elements, 3000);
    // Clumps of 1 to 4 discs, 2.5 on average (fewer at the rows' ends).
    EXPECT_GT(s.grains, 3000 / 4);
    EXPECT_LT(s.grains, 3000 / 2);
    const ReadBack r = readAll(s.inputFile.string(), s.outputFile.string(), s.contactFile.string(),
                               s.contactStepFile.string(), Capacity{3000, 12000});
    EXPECT_EQ(r.steps, 3);
    EXPECT_EQ(r.nelem, 3000);
    EXPECT_EQ(r.ngrain, s.grains);

    ParticleModel m;
    m.capacity = Capacity{3000, 12000};
    ContactState c;
    c.capacity = m.capacity;
    auto out = NumberStream::openFile(s.outputFile.string());
    auto records = NumberStream::openFile(s.contactFile.string());
    auto stepLines = NumberStream::openFile(s.contactStepFile.string());
    ASSERT_TRUE(out && records && stepLines);
    readOutputHeader(*out, m);
    constexpr double Unsure = 0.004;
    int overlapsInClumps = 0;
    std::vector<int> sizes(5, 0);
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        readStepRecord(*out, m, StepReadMode::Full);
        ASSERT_NE(readContactStep(*stepLines, *records, m.istep, c, m),
                  ContactStepResult::Mismatch);
        std::vector<int> grainOf(static_cast<std::size_t>(m.nelem) + 1, 0);
        for (int g = 1, e = 1; g <= m.ngrain; ++g) {
            const int n = m.nelg[static_cast<std::size_t>(g)];
            ASSERT_GE(n, 1);
            ASSERT_LE(n, 4);
            if (step == 1)
                ++sizes[static_cast<std::size_t>(n)];
            for (int k = 0; k < n; ++k)
                grainOf[static_cast<std::size_t>(e++)] = g;
        }
        const auto gap = [&](int a, int b) {
            const auto i = static_cast<std::size_t>(a), j = static_cast<std::size_t>(b);
            return std::hypot(m.xe[i] - m.xe[j], m.ye[i] - m.ye[j]) - m.rad[i] - m.rad[j];
        };
        std::set<std::pair<int, int>> contacts;
        for (int k = 1; k <= c.ncon1; ++k) {
            const auto [a, b] = c.iec[static_cast<std::size_t>(k)];
            ASSERT_GE(a, 1);
            ASSERT_LE(b, m.nelem);
            EXPECT_NE(grainOf[static_cast<std::size_t>(a)], grainOf[static_cast<std::size_t>(b)])
                << "contact " << a << "-" << b << " within a clump";
            EXPECT_LT(gap(a, b), Unsure) << "contact " << a << "-" << b << " between discs apart";
            contacts.insert({std::min(a, b), std::max(a, b)});
        }
        EXPECT_EQ(contacts.size(), static_cast<std::size_t>(c.ncon1)) << "a pair twice";
        // Every overlapping pair of two grains, found by brute force.
        for (int a = 1; a <= m.nelem; ++a)
            for (int b = a + 1; b <= m.nelem; ++b) {
                if (gap(a, b) >= -Unsure)
                    continue;
                if (grainOf[static_cast<std::size_t>(a)] == grainOf[static_cast<std::size_t>(b)])
                    ++overlapsInClumps;
                else
                    EXPECT_TRUE(contacts.count({a, b})) << "no contact " << a << "-" << b;
            }
    }
    EXPECT_GT(overlapsInClumps, 100) << "the clumps' own discs overlap";
    for (int n = 1; n <= 4; ++n)
        EXPECT_GT(sizes[static_cast<std::size_t>(n)], 50) << "clumps of " << n;
}
