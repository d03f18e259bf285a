// SPDX-License-Identifier: MIT
// Navigation through the step index: "Go to step...", "Step back", "First step"
// and "Last step" show what playing forward shows at that step, log a line of
// their own, and leave the run ready to play on from there.

#include "contacts/contact_reader.h"
#include "viewer/messages.h"
#include "viewer_test_support.h"

#include <gtest/gtest.h>

namespace granoscope::testing {
namespace {

// Two contacts a step whose forces change from step to step, so that the
// averages, the strong-contact marks and the force lines differ per step.
std::string navCont2(int steps)
{
    std::string t;
    for (int s = 1; s <= steps; ++s)
        t += std::to_string(s) + " 1 1\n";
    return t;
}
std::string navCont(int steps)
{
    std::string t;
    for (int s = 1; s <= steps; ++s) {
        t += "1 2 2.5 2.0 0.0 -" + std::to_string(s) + " 0\n";
        t += "3 -4 6.0 3.0 1.5 -" + std::to_string(2 + s % 3) + " 0\n";
    }
    return t;
}

constexpr int Steps = 12;

// What the window shows at one step.
struct Shown {
    QImage picture;
    std::string label3;
    std::string averages; // the last averages line logged, empty without contacts
    std::vector<std::int16_t> isel;
};

struct NavRun : ViewerHarness {
    explicit NavRun(int contactOption, int steps = Steps)
    {
        dir.write("cn2-n.dat", navCont2(steps));
        dir.write("cnt-n.dat", navCont(steps));
        openOutput(dir.write("out-n.dat", stepOutput(steps)));
        if (contactOption == 2)
            viewer.option2Click();
        if (contactOption == 3)
            viewer.option3Click();
        viewer.stepIndex()->waitUntilCaughtUp();
    }

    Shown shown() const
    {
        std::string averages;
        for (const auto& [n, text] : host.messages)
            if (text.rfind(msg::AveragesPrefix, 0) == 0)
                averages = text;
        const auto& isel = viewer.contacts().isel;
        return {viewer.pictureImage(), viewer.controls().Label3, averages,
                std::vector<std::int16_t>(isel.begin(), isel.begin() + 5)};
    }
};

// Every step as the timer tick shows it, from a run of its own (element 0 = step 1).
std::vector<Shown> playedForward(int contactOption)
{
    NavRun r(contactOption);
    std::vector<Shown> out{r.shown()};
    r.viewer.start();
    for (int i = 1; i < Steps; ++i) {
        r.viewer.tick();
        out.push_back(r.shown());
    }
    return out;
}

void expectShows(const NavRun& r, const Shown& want, int step)
{
    const Shown got = r.shown();
    EXPECT_TRUE(samePicture(got.picture, want.picture)) << "step " << step;
    EXPECT_EQ(got.label3, std::to_string(step));
    EXPECT_EQ(got.averages, want.averages) << "step " << step;
    EXPECT_EQ(got.isel, want.isel) << "step " << step;
}

class ViewerNavigation : public ::testing::TestWithParam<int> {};

// Jumps in every direction, without contacts, with force lines and with grain
// select: each shows the picture, statistics, marks and label of forward play.
TEST_P(ViewerNavigation, EachMoveShowsWhatPlayingForwardShows)
{
    const int option = GetParam();
    const std::vector<Shown> forward = playedForward(option);
    NavRun r(option);

    r.host.answer("9");
    std::size_t from = r.messageCount();
    r.viewer.goToStep();
    expectShows(r, forward[8], 9);
    EXPECT_EQ(r.messagesSince(from).back(), "Moved to step 9.");

    r.viewer.stepBack();
    expectShows(r, forward[7], 8);
    EXPECT_EQ(r.host.messages.back().second, "Moved back to step 8.");

    r.viewer.lastStep();
    expectShows(r, forward[Steps - 1], Steps);
    EXPECT_EQ(r.host.messages.back().second, "Moved to the last step, step 12.");

    r.viewer.firstStep();
    expectShows(r, forward[0], 1);
    EXPECT_EQ(r.host.messages.back().second, "Moved to the first step, step 1.");

    // A number between steps or beyond the end: the nearest step at or before it.
    r.host.answer("4.7");
    r.viewer.goToStep();
    expectShows(r, forward[3], 4);
    r.host.answer("1000");
    r.viewer.goToStep();
    expectShows(r, forward[Steps - 1], Steps);

    // Playback goes on from the step reached.
    r.host.answer("5");
    r.viewer.goToStep();
    r.viewer.start();
    r.viewer.tick();
    expectShows(r, forward[5], 6);
    r.viewer.stepByStep();
    EXPECT_EQ(r.viewer.controls().Label3, "7");
}

INSTANTIATE_TEST_SUITE_P(ContactOptions, ViewerNavigation, ::testing::Values(1, 2, 3),
                         [](const auto& info) {
                             return std::string(info.param == 1   ? "no"
                                                : info.param == 2 ? "draw_lines"
                                                                  : "grain_select");
                         });

TEST(ViewerNavigationStepBack, AtTheFirstStepStaysAndSaysSo)
{
    NavRun r(2);
    const Shown before = r.shown();
    const long long draws = r.viewer.drawCount();
    const std::size_t from = r.messageCount();
    r.viewer.stepBack();
    EXPECT_EQ(r.messagesSince(from), std::vector<std::string>{std::string(msg::AtFirstStep)});
    EXPECT_EQ(r.viewer.drawCount(), draws);
    expectShows(r, before, 1);
}

// One shown frame back is nskip + 1 steps, and never before the first step.
TEST(ViewerNavigationStepBack, GoesBackOneStrideOfShownFrames)
{
    NavRun r(1);
    r.viewer.nskipUp();
    r.viewer.nskipUp(); // three steps a frame
    r.viewer.start();
    r.viewer.tick();
    r.viewer.tick();
    ASSERT_EQ(r.viewer.controls().Label3, "7");
    r.viewer.stepBack();
    EXPECT_EQ(r.viewer.controls().Label3, "4");
    r.viewer.stepBack();
    EXPECT_EQ(r.viewer.controls().Label3, "1");
    r.host.answer("3");
    r.viewer.goToStep();
    r.viewer.stepBack();
    EXPECT_EQ(r.viewer.controls().Label3, "1");
    EXPECT_EQ(r.host.messages.back().second, "Moved back to step 1.");
}

// From the second shown frame, whatever the stride, one step back shows the
// first frame again: its picture, its label and the line that says so.
TEST(ViewerNavigationStepBack, FromTheSecondShownFrameGoesToTheFirst)
{
    const std::vector<Shown> forward = playedForward(1);
    for (int stride = 0; stride <= 3; ++stride) {
        SCOPED_TRACE("stride " + std::to_string(stride));
        NavRun r(1);
        for (int i = 0; i < stride; ++i)
            r.viewer.nskipUp();
        r.viewer.start();
        r.viewer.tick();
        ASSERT_EQ(r.viewer.controls().Label3, std::to_string(stride + 2));
        r.viewer.stop();
        const std::size_t from = r.messageCount();
        r.viewer.stepBack();
        EXPECT_EQ(r.messagesSince(from), std::vector<std::string>{"Moved back to step 1."});
        expectShows(r, forward[0], 1);
    }
}

TEST(ViewerNavigationGoTo, AnswersThatGoNowhere)
{
    struct Case {
        const char* answer;
        std::vector<std::string> logged;
        int beeps;
    } cases[] = {
        {"", {}, 0}, // cancel
        {"abc", {"\"abc\" is not a step number."}, 1},
        {"0", {"There is no step at or before step 0."}, 1},
        {"-5", {"There is no step at or before step -5."}, 1},
    };
    NavRun r(1);
    r.host.answer("6");
    r.viewer.goToStep();
    const Shown before = r.shown();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        const std::size_t from = r.messageCount();
        const int beeps = r.host.beeps;
        r.host.answer(c.answer);
        r.viewer.goToStep();
        EXPECT_EQ(r.host.prompts.back(), msg::GoToPrompt);
        EXPECT_EQ(r.messagesSince(from), c.logged);
        EXPECT_EQ(r.host.beeps - beeps, c.beeps);
        expectShows(r, before, 6);
    }
}

TEST(ViewerNavigationGoTo, WithoutARunSaysSo)
{
    ViewerHarness h;
    h.viewer.lastStep();
    EXPECT_EQ(h.host.messages.back().second, msg::NoRunToMoveIn);
}

// A damaged record ends the index: "Last step" shows the last good step, and
// reading on from there reports the error where the step is read, as before.
TEST(ViewerNavigationDamage, LastStepStopsBeforeADamagedRecord)
{
    std::string text = stepOutput(6);
    const std::string fifth = stepRecord(5, 2.0, 0.0, 4.5, 5.0, 0.0);
    text.replace(text.find(fifth), fifth.size(), "5\n1 0 x\n" + fifth.substr(8));
    ViewerHarness h;
    h.openOutput(h.dir.write("out-d.dat", text));
    h.viewer.lastStep();
    EXPECT_EQ(h.viewer.controls().Label3, "4");
    EXPECT_EQ(h.host.messages.back().second, "Moved to the last step, step 4.");
    h.viewer.stepByStep();
    EXPECT_EQ(h.viewer.controls().Label3, "4");
    EXPECT_EQ(h.host.messages.back().second,
              "Reading error in out-d.dat after step 4. The file ends early or holds an item "
              "that is not a number.");

    // The jump read on from the middle of the file, yet the error names the
    // line and item of the whole file, as reading there from the start does.
    ViewerHarness fromStart;
    fromStart.openOutput(fromStart.dir.write("out-d.dat", text));
    for (int i = 0; i < 6 && fromStart.host.failures.empty(); ++i)
        fromStart.viewer.stepByStep();
    ASSERT_FALSE(fromStart.host.failures.empty());
    ASSERT_FALSE(h.host.failures.empty());
    EXPECT_EQ(h.host.failures.back().reason, fromStart.host.failures.back().reason);
}

// Contact files that end before the step asked for: the jump is a reading
// error of the contact file and the picture stays.
TEST(ViewerNavigationDamage, ContactFilesEndingEarlyKeepThePicture)
{
    ViewerHarness h;
    h.dir.write("cn2-n.dat", navCont2(2));
    h.dir.write("cnt-n.dat", navCont(2));
    h.openOutput(h.dir.write("out-n.dat", stepOutput(4)));
    h.viewer.option2Click();
    const QImage before = h.viewer.pictureImage();
    h.host.answer("4");
    h.viewer.goToStep();
    EXPECT_EQ(h.viewer.controls().Label3, "1");
    EXPECT_TRUE(samePicture(h.viewer.pictureImage(), before));
    EXPECT_EQ(h.host.messages.back().second,
              "Reading error in cn2-n.dat after step 1. The file ends early or holds an item "
              "that is not a number.");
    // The files are where they were: playing on reads step 2.
    h.viewer.stepByStep();
    EXPECT_EQ(h.viewer.controls().Label3, "2");
}

// The failure of such a jump names the place where the contact files end or
// disagree with the output file, its line counted from the start of the file.
TEST(ViewerNavigationDamage, AJumpPastTheContactsNamesWhereTheyEndOrDisagree)
{
    struct Case {
        const char* name;
        std::string cont2, cont;
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        // Two step lines of three numbers: the end comes after item 6, on line 3.
        {"contact files ending early", navCont2(2), navCont(2), "cn2-n.dat",
         "line 3, column 1, item 7: expected number for contact step number, found end of file"},
        // The third step line is that of step 5.
        {"contact steps out of line", "1 1 1\n2 1 1\n5 1 1\n6 1 1\n", navCont(4), "cn2-n.dat",
         "line 3, column 1, item 7: expected the contact line of step 3, found that of step 5"},
        // The third step line holds "x" for its ncon1.
        {"a damaged step line", "1 1 1\n2 1 1\n3 x 1\n4 1 1\n", navCont(4), "cn2-n.dat",
         "line 3, column 3, item 8: expected number for ncon1, found \"x\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerHarness h;
        h.dir.write("cn2-n.dat", c.cont2);
        h.dir.write("cnt-n.dat", c.cont);
        h.openOutput(h.dir.write("out-n.dat", stepOutput(4)));
        h.viewer.option2Click();
        h.viewer.stepIndex()->waitUntilCaughtUp();
        h.host.failures.clear();
        h.host.answer("4");
        h.viewer.goToStep();
        EXPECT_EQ(h.viewer.controls().Label3, "1");
        ASSERT_EQ(h.host.failures.size(), 1u);
        EXPECT_EQ(h.host.failures[0].file, h.dir.file(c.file));
        EXPECT_EQ(h.host.failures[0].reason, c.reason);
    }
}

// Export of a frame range: the frames are those of the whole export, named alike.
TEST(ViewerNavigationExport, FrameRangeWritesTheWholeExportsFrames)
{
    NavRun whole(2);
    whole.viewer.nskipUp();
    whole.viewer.setFrameDirectory(whole.dir.path());
    whole.viewer.successiveBmps();
    ASSERT_EQ(whole.viewer.framesWritten(), 6);

    NavRun part(2);
    part.viewer.nskipUp();
    part.viewer.setFrameDirectory(part.dir.path());
    part.viewer.exportFrames(3, 4);
    EXPECT_EQ(part.viewer.framesWritten(), 2);
    for (const char* name : {"temp1003.bmp", "temp1004.bmp"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(samePicture(QImage(QString::fromStdString(part.dir.file(name))),
                                QImage(QString::fromStdString(whole.dir.file(name)))));
    }
    EXPECT_FALSE(std::filesystem::exists(part.dir.file("temp1002.bmp")));
    EXPECT_FALSE(std::filesystem::exists(part.dir.file("temp1005.bmp")));
}

// A job's replay of the frames before its range lets pending events run at
// each frame, so that a stop (a signal, in the batch renderer) asked for
// during a replay of many frames ends it there instead of after it.
TEST(ViewerNavigationExport, ReplayBeforeARangeStopsWhenCancelled)
{
    NavRun run(2, 200);
    int calls = 0;
    run.host.onProcessEvents = [&](int) {
        if (++calls == 5)
            run.viewer.progressUnloaded();
    };
    EXPECT_FALSE(run.viewer.enterFrameRange(1, 150));
    EXPECT_EQ(calls, 5);

    NavRun whole(2, 200);
    EXPECT_TRUE(whole.viewer.enterFrameRange(1, 150));
    EXPECT_EQ(whole.viewer.controls().Label3, "149");
}

} // namespace
} // namespace granoscope::testing
