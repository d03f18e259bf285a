// SPDX-License-Identifier: MIT
// The demo simulator's files must read back with the viewer's own readers:
// every step record complete, the contact files in step with the output file.

#include "contacts/contact_reader.h"
#include "model/model_readers.h"

#include "dem_sim.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>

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
