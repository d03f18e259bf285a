// SPDX-License-Identifier: MIT
// Going back to the first step and reading on: what every rewind leaves
// behind for the next command, the first step's second reading attempt, what
// the colour button, "Open Input.dat" and "ratio" do around a run, and what the
// playback timer and the export keep of the steps they read.

#include "viewer_test_support.h"

#include "contacts/contact_reader.h"

#include "render/view_math.h"
#include "viewer/messages.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace granoscope::testing {
namespace {

using Texts = std::vector<std::string>;

// A run of the example packing lying elsewhere: discs at heights 12 and 15, so
// its extent (x 0..17, y -5..16) is not the two-step run's (x 0..10, y -5..6).
std::string otherRun()
{
    return outputHeader() + stepRecord(1, 12.0, 0.0, 16.0, 15.0, 0.0);
}

// The window a fresh viewer fits to `run`.
ViewWindow freshWindow(const std::string& run)
{
    ViewerHarness fresh;
    fresh.openOutput(fresh.dir.write("out-b.dat", run));
    return fresh.viewer.viewWindow();
}

// ---- every rewind fits the next run ----------------------------------------------------

struct Rewinder {
    const char* name;
    void (*press)(ViewerHarness&);
};

void PrintTo(const Rewinder& r, std::ostream* os)
{
    *os << r.name;
}

class ViewerAfterARewind : public ::testing::TestWithParam<Rewinder> {};

// A rewind keeps the view while it reads the first step again; the next
// "Open Output.dat" fits the new run as a fresh window would.
TEST_P(ViewerAfterARewind, OpenOutputFitsTheNewRun)
{
    ViewerHarness h;
    h.openTwoStepRun();
    h.viewer.zoomIn();
    const ViewWindow zoomed = h.viewer.viewWindow();

    GetParam().press(h);
    ASSERT_EQ(h.viewer.controls().Label3, "1");
    ASSERT_EQ(h.viewer.viewWindow(), zoomed);

    const std::string run = otherRun();
    h.openOutput(h.dir.write("out-b.dat", run));
    ASSERT_EQ(h.host.lastMessage(), msg::InitialDrawComplete);
    EXPECT_EQ(h.viewer.viewWindow(), freshWindow(run));
    EXPECT_NE(h.viewer.viewWindow(), zoomed);
}

INSTANTIATE_TEST_SUITE_P(
    Rewinds, ViewerAfterARewind,
    ::testing::Values(Rewinder{"Reset", [](ViewerHarness& h) { h.viewer.reset(); }},
                      Rewinder{"ColourButton", [](ViewerHarness& h) { h.viewer.colourButton(); }},
                      Rewinder{"DrawLines", [](ViewerHarness& h) { h.viewer.option2Click(); }},
                      Rewinder{"GrainSelect", [](ViewerHarness& h) { h.viewer.option3Click(); }},
                      Rewinder{"Export",
                               [](ViewerHarness& h) {
                                   h.viewer.successiveBmps();
                                   // The export ends on the last step; Reset brings step 1 back.
                                   h.viewer.reset();
                               }}),
    [](const ::testing::TestParamInfo<Rewinder>& info) { return std::string(info.param.name); });

// ---- the first step's second attempt ---------------------------------------------------

struct SecondAttemptCase {
    const char* name;
    std::string cont2, cont;
};

void PrintTo(const SecondAttemptCase& c, std::ostream* os)
{
    *os << c.name;
}

class ViewerSecondAttempt : public ::testing::TestWithParam<SecondAttemptCase> {};

// "draw lines" rewinds; the first attempt fails in a contact file. The second
// attempt reopens only the output file and reads on in the contact files from
// where the first stopped, so it meets the second step-1 line and its record
// (a force of 6), not the bad first ones again.
TEST_P(ViewerSecondAttempt, ReadsOnInTheContactFiles)
{
    const SecondAttemptCase& c = GetParam();
    ViewerHarness h;
    h.dir.write("cont2.dat", c.cont2);
    h.dir.write("cont.dat", c.cont);
    h.openOutput(h.dir.write("output.dat", twoStepOutput()));

    const std::size_t from = h.messageCount();
    const int beeps = h.host.beeps;
    h.viewer.option2Click();

    EXPECT_EQ(h.messagesSince(from),
              (Texts{msg::averages("6", "0"), std::string(msg::InitialDrawComplete)}));
    EXPECT_EQ(h.host.beeps, beeps);
    EXPECT_EQ(h.viewer.ierr(), 1); // a good second attempt leaves it at 1
    EXPECT_EQ(h.viewer.contacts().ncont, 1);
    EXPECT_EQ(h.viewer.contacts().avfn, 6.0);
    EXPECT_EQ(h.viewer.contacts().avfn0, 6.0);
    EXPECT_EQ(h.viewer.controls().contactOption, 2);
    EXPECT_EQ(h.viewer.controls().Label3, "1");
}

INSTANTIATE_TEST_SUITE_P(
    ContactFiles, ViewerSecondAttempt,
    ::testing::Values(
        // More contacts than a step holds: the whole step line is read, then refused.
        SecondAttemptCase{"StepLineBeyondCapacity", "1 40001 0\n1 1 0\n",
                          "1 2 2.5 2.0 0.0 -6.0 0\n"},
        // An element number beyond 50000: both numbers are read, then refused.
        SecondAttemptCase{"RecordBeyondTheElements", "1 1 0\n1 1 0\n",
                          "1 60000\n1 2 2.5 2.0 0.0 -6.0 0\n"}),
    [](const ::testing::TestParamInfo<SecondAttemptCase>& info) {
        return std::string(info.param.name);
    });

// ---- one drawing per command -----------------------------------------------------------

// The colour button rewinds, and the rewind's first step draws; the button
// itself draws nothing more.
TEST(ViewerColourButton, DrawsExactlyOnce)
{
    for (bool contacts : {false, true}) {
        SCOPED_TRACE(contacts ? "draw lines" : "no contacts");
        ViewerHarness h;
        h.openTwoStepRun();
        if (contacts)
            h.viewer.option2Click();
        h.viewer.stepByStep();
        const long long before = h.viewer.drawCount();
        h.viewer.colourButton();
        EXPECT_EQ(h.viewer.drawCount(), before + 1);
        EXPECT_EQ(h.viewer.controls().Label3, "1");
        h.viewer.colourButton();
        EXPECT_EQ(h.viewer.drawCount(), before + 2);
    }
}

// ---- "Open Input.dat" after a run -----------------------------------------------------

struct InputAfterRunCase {
    const char* name;
    std::string input; // empty: a path where no file is
    const char* lastMessage;
};

void PrintTo(const InputAfterRunCase& c, std::ostream* os)
{
    *os << c.name;
}

class ViewerInputAfterARun : public ::testing::TestWithParam<InputAfterRunCase> {};

// The step label belongs to a run; an input file shows no step, whether it
// reads well or not.
TEST_P(ViewerInputAfterARun, EmptiesTheStepLabel)
{
    const InputAfterRunCase& c = GetParam();
    ViewerHarness h;
    h.openTwoStepRun();
    h.viewer.stepByStep();
    ASSERT_EQ(h.viewer.controls().Label3, "2");

    h.openInput(c.input.empty() ? h.dir.file("missing-input.dat")
                                : h.dir.write("input.dat", c.input));
    EXPECT_EQ(h.host.lastMessage(), c.lastMessage);
    EXPECT_EQ(h.viewer.controls().Label3, "");
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ViewerInputAfterARun,
    ::testing::Values(InputAfterRunCase{"GoodFile", inputExample(), msg::DrawingComplete.data()},
                      InputAfterRunCase{"CutFile", inputCutInLastElement(),
                                        msg::ReadingError.data()},
                      InputAfterRunCase{"NoFile", "", msg::ReadingError.data()}),
    [](const ::testing::TestParamInfo<InputAfterRunCase>& info) {
        return std::string(info.param.name);
    });

// ---- "ratio" with force lines ----------------------------------------------------------

// The marks follow the ratio whenever contacts are read, also while the lines
// are drawn: step 1's forces 4, 1 and 2.5 (mean 2.5) against 0.5 x 2.5 = 1.25
// make contacts 1 (elements 1, 2) and 3 (elements 3, -4) strong.
TEST(ViewerRatio, WithDrawLinesRenewsTheStrongContactMarks)
{
    ViewerHarness h;
    h.openTwoStepRun();
    h.viewer.option2Click();
    auto marks = [&] {
        std::vector<int> m;
        for (int e = 1; e <= 4; ++e)
            m.push_back(h.viewer.contacts().isel[e]);
        return m;
    };
    ASSERT_EQ(marks(), (std::vector<int>{0, 0, 0, 0}));

    h.host.answer("0.5");
    h.viewer.ratioButton();
    EXPECT_EQ(h.viewer.controls().Label7, "0.5");
    EXPECT_EQ(marks(), (std::vector<int>{-1, -1, -1, -1}));

    // 2 x 2.5 = 5: no contact is strong any more, and the marks are cleared.
    h.host.answer("2");
    h.viewer.ratioButton();
    EXPECT_EQ(marks(), (std::vector<int>{0, 0, 0, 0}));
}

// ---- what the timer and the export keep --------------------------------------------

// A run whose second record is numbered 1 again, with larger discs (radius 0.7)
// and grain 2's disc moved out to x = 20, and a contact force of 10 where the
// first record has 4. A full read of it (as "step by step" makes) sets the
// step-1 mean, the mean radius and the extent anew; the timer and the export
// read positions and contacts only.
std::string restartedRun()
{
    std::string second = "1\n"
                         "1 0 2\n"
                         "1 0.7 2.0 2.0 0.0\n"
                         "2 0.7 3.0 2.0 0.0\n"
                         "2 0 1\n"
                         "3 1.0 20.0 5.0 0.5\n"
                         "3 0 1\n"
                         "4 0.0 0.0 10.0 0.0\n";
    return outputHeader() + stepRecord(1, 2.0, 0.0, 6.0, 5.0, 0.5) + second;
}

struct LaterReadCase {
    const char* name;
    void (*read)(ViewerHarness&);
    double avfn0, avrad, xmax;
};

void PrintTo(const LaterReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class ViewerLaterStep : public ::testing::TestWithParam<LaterReadCase> {};

TEST_P(ViewerLaterStep, KeepsWhatOnlyAFullReadRenews)
{
    const LaterReadCase& c = GetParam();
    ViewerHarness h;
    h.dir.write("cont2.dat", "1 1 0\n1 1 0\n");
    h.dir.write("cont.dat", "1 2 2.5 2.0 0.0 -4.0 0\n1 2 2.5 2.0 0.0 -10.0 0\n");
    h.openOutput(h.dir.write("output.dat", restartedRun()));
    h.viewer.option2Click();
    // Step 1 as read first: avrad (0.5 + 0.5 + 1 + 5) / 4, the extent to x = 10.
    ASSERT_EQ(h.viewer.contacts().avfn0, 4.0);
    ASSERT_EQ(h.viewer.model().avrad, 1.75);
    ASSERT_EQ(h.viewer.model().xmax, 10.0);

    c.read(h);

    // The second record was read in every case: its force and its positions.
    EXPECT_EQ(h.viewer.contacts().avfn, 10.0);
    EXPECT_EQ(h.viewer.model().xe[3], 20.0);
    EXPECT_EQ(h.viewer.model().rad[1], 0.7);
    EXPECT_EQ(h.viewer.contacts().avfn0, c.avfn0);
    EXPECT_DOUBLE_EQ(h.viewer.model().avrad, c.avrad);
    EXPECT_EQ(h.viewer.model().xmax, c.xmax);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, ViewerLaterStep,
    ::testing::Values(LaterReadCase{"Tick",
                                    [](ViewerHarness& h) {
                                        h.viewer.start();
                                        h.viewer.tick();
                                    },
                                    4.0, 1.75, 10.0},
                      LaterReadCase{"Export", [](ViewerHarness& h) { h.viewer.successiveBmps(); },
                                    4.0, 1.75, 10.0},
                      // The full read: (0.7 + 0.7 + 1 + 5) / 4 and 20 + 1.
                      LaterReadCase{"StepByStep", [](ViewerHarness& h) { h.viewer.stepByStep(); },
                                    10.0, 1.85, 21.0}),
    [](const ::testing::TestParamInfo<LaterReadCase>& info) {
        return std::string(info.param.name);
    });

} // namespace
} // namespace granoscope::testing
