// SPDX-License-Identifier: MIT
// Start-up defaults, the message log and the two control-group procedures.

#include "viewer_test_support.h"

#include "viewer/messages.h"

#include <gtest/gtest.h>

#include <functional>

namespace granoscope::testing {
namespace {

// Runs a viewer against a fake host and checks what it shows: its controls, its log text and the
// calls the host recorded. The log tests follow a message as it gets a number, reaches the host
// and lands on top of Text1, which loses whole lines from the bottom once it passes MaxLogChars.
// The control tests fold the enabled flags into four groups and compare them after files are
// opened or the two lock procedures are called. Both procedures write m2, m3, m4 and Command23, so
// the order of their calls decides the end state.
TEST(ViewerStartUp, MessageBoxHoldsTheFirstMessageAboveTheHeading)
{
    ViewerHarness h;
    EXPECT_EQ(h.viewer.controls().Text1,
              msg::logEntry(1, msg::StartUp) + std::string(msg::LogHeading));
    EXPECT_EQ(h.viewer.nmsg(), 1);
    // Stops the test here if the host got no message, since the next lines index element 0. The
    // host receives number and text apart, while Text1 holds them joined.
    ASSERT_EQ(h.host.messages.size(), 1u);
    EXPECT_EQ(h.host.messages[0].first, 1);
    EXPECT_EQ(h.host.messages[0].second, msg::StartUp);
}

TEST(ViewerStartUp, LabelsSpeedBarAndOptionsStartAtTheirDefaults)
{
    ViewerHarness h;
    const Controls& c = h.viewer.controls();
    EXPECT_EQ(c.Label7, "1");
    EXPECT_EQ(c.Label4, "0");
    EXPECT_EQ(c.Label3, "");
    EXPECT_EQ(c.Label2, "");
    // Max is below Min, so the bar's range runs backwards, and the start value 1 lies at its Max
    // end.
    EXPECT_EQ(c.HScroll1Max, 1);
    EXPECT_EQ(c.HScroll1Min, 1000);
    EXPECT_EQ(c.HScroll1Value, 1);
    EXPECT_EQ(c.Timer1Interval, 1);
    EXPECT_EQ(c.Command22Caption, std::string(msg::ColorOffAtStart));
    EXPECT_EQ(c.contactOption, 1);
    // In each of these four sets exactly one flag is on, the one ending in 2.
    EXPECT_TRUE(c.m412 && !c.m411);
    EXPECT_TRUE(c.m422 && !c.m421);
    EXPECT_TRUE(c.m432 && !c.m431 && !c.m433);
    EXPECT_TRUE(c.m442 && !c.m441);
    EXPECT_TRUE(c.Form1Enabled);
    EXPECT_FALSE(c.Form2Shown);

    EXPECT_EQ(h.viewer.contacts().ratio, 1.0f);
    EXPECT_EQ(h.viewer.playback().ianim, 0);
    EXPECT_EQ(h.viewer.playback().nskip, 0);
    EXPECT_EQ(h.viewer.icolor(), 1);
    EXPECT_EQ(h.viewer.iperi(), 0);
    EXPECT_EQ(h.viewer.ierr(), 0);
    EXPECT_TRUE(h.viewer.exceptionList().empty());
    EXPECT_EQ(h.viewer.workingDirectory(), h.dir.path());
    EXPECT_FALSE(h.viewer.outputOpen());
}

TEST(ViewerMessageLog, NewestMessageStandsOnTop)
{
    // Without the harness load() is not called, so no start-up message takes number 1 and "A" gets
    // it.
    FakeHost host;
    Viewer viewer(host, "/");
    viewer.logMessage("A");
    viewer.logMessage("B");
    EXPECT_EQ(viewer.controls().Text1,
              msg::logEntry(2, "B") + msg::logEntry(1, "A") + std::string(msg::LogHeading));
}

TEST(ViewerMessageLog, TextTypedByTheUserStaysBelowTheNextMessage)
{
    ViewerHarness h;
    h.viewer.setLogText("my own notes");
    h.viewer.logMessage("C");
    // The number is 2 because load() has already logged message 1. Replacing the text resets
    // neither the counter nor brings the heading back.
    EXPECT_EQ(h.viewer.controls().Text1, "[2]C\r\nmy own notes");
}

TEST(ViewerMessageLog, CounterGoesPast32767AndTheBoxKeepsItsNewestLines)
{
    FakeHost host;
    Viewer viewer(host, "/");
    // 33000 is 233 more than the largest signed 16-bit value, so a counter of that width would
    // overflow before the loop ends.
    const int n = 33000;
    for (int i = 1; i <= n; ++i)
        viewer.logMessage("line " + std::to_string(i));
    EXPECT_EQ(viewer.nmsg(), n);
    EXPECT_EQ(host.messages.back().first, n);

    const std::string& box = viewer.controls().Text1;
    EXPECT_LE(box.size(), Viewer::MaxLogChars);
    EXPECT_GT(box.size(), Viewer::MaxLogChars - 64); // only whole lines are dropped
    const auto lines = logLines(box);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[33000]line 33000");
    EXPECT_EQ(lines[1], "[32999]line 32999");
    EXPECT_EQ(box.substr(box.size() - 2), "\r\n");
    // The heading stood below message 1, so it is among the first text to be cut.
    EXPECT_EQ(box.find("---Mssages---"), std::string::npos);
    // Every kept line is whole and the numbers count down without a gap.
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], "[" + std::to_string(n - i) + "]line " + std::to_string(n - i));
}

TEST(ViewerMessageLog, TrimmedBoxNeverExceedsItsLimit)
{
    // After the next message a CR LF ends right past the limit: that line must go too.
    FakeHost host;
    Viewer viewer(host, "/");
    // The text is MaxLogChars - 3 long and fits by itself. With 6 characters on top, the CR LF of
    // the x line ends at 6 + (MaxLogChars - 7) + 2 = MaxLogChars + 1, one too many.
    const std::string old = std::string(Viewer::MaxLogChars - 7, 'x') + "\r\nyy";
    viewer.setLogText(old);
    viewer.logMessage("A"); // "[1]A\r\n": 6 characters on top
    EXPECT_EQ(viewer.controls().Text1, "[1]A\r\n");

    // Here the CR LF ends at 6 + (MaxLogChars - 14) + 2 = MaxLogChars - 6, inside the limit. The
    // eight y's bring the total to MaxLogChars + 2, so only they are dropped.
    const std::string line(Viewer::MaxLogChars - 14, 'x');
    viewer.setLogText(line + "\r\nyyyyyyyy");
    viewer.logMessage("B"); // the long line still fits, whole, with its CR LF
    EXPECT_TRUE(viewer.controls().Text1 == "[2]B\r\n" + line + "\r\n");
    EXPECT_LE(viewer.controls().Text1.size(), Viewer::MaxLogChars);
}

// ---- enabled states ---------------------------------------------------------------------

struct Groups {
    // The order matters: the case table and the return of groupsOf fill these by position.
    bool view, step, menus, contacts;
};

// Takes one control's flag as the state of its group, then checks the group's other controls
// against it. A mixed group fails the test but does not stop it, so the returned value is then
// only that first control's state.
Groups groupsOf(const Controls& c)
{
    auto all = [](std::initializer_list<bool> v, bool want) {
        for (bool b : v)
            if (b != want)
                return false;
        return true;
    };
    // Each group must be uniformly on or off; a mixture fails the comparison below.
    const bool view = c.Command3;
    const bool step = c.Command11;
    const bool menus = c.m3;
    const bool contacts = c.Command23;
    EXPECT_TRUE(all({c.Command3, c.Command4, c.Command5, c.Command6, c.Command7, c.Command8,
                     c.Command9, c.m13, c.m2},
                    view));
    EXPECT_TRUE(all({c.Command11, c.Command12, c.Command13, c.Command14, c.HScroll1, c.Command17,
                     c.Command18, c.Command22},
                    step));
    EXPECT_TRUE(all({c.m3, c.m4}, menus));
    EXPECT_TRUE(all({c.Command23, c.Option1, c.Option2, c.Option3}, contacts));
    return {view, step, menus, contacts};
}

TEST(ViewerControlGroups, EnabledStatesFollowTheFilesRead)
{
    struct Case {
        const char* situation;
        std::function<void(ViewerHarness&)> act;
        Groups want;
    };
    auto input = [](ViewerHarness& h) { h.openInput(h.dir.write("input.dat", inputExample())); };
    auto output = [](ViewerHarness& h) {
        h.openOutput(h.dir.write("output.dat", twoStepOutput()));
    };
    // Both bad files break off early: this one lacks the last end point, and the bad output has a
    // header but no step record.
    auto badInput = [](ViewerHarness& h) {
        h.openInput(h.dir.write("bad.dat", inputCutInLastElement()));
    };
    auto badOutput = [](ViewerHarness& h) {
        h.openOutput(h.dir.write("out-1.dat", outputHeader()));
    };
    // A file that fails to open must leave the groups as the last good one set them, or all off if
    // there was none. A good input file after an output file switches step, menus and contacts off
    // again.
    const Case cases[] = {
        {"after start-up", [](ViewerHarness&) {}, {false, false, false, false}},
        {"after an input file", input, {true, false, false, false}},
        {"after an output file", output, {true, true, true, true}},
        {"input after output",
         [&](ViewerHarness& h) {
             output(h);
             input(h);
         },
         {true, false, false, false}},
        {"failed input after output",
         [&](ViewerHarness& h) {
             output(h);
             badInput(h);
         },
         {true, true, true, true}},
        {"failed output after input",
         [&](ViewerHarness& h) {
             input(h);
             badOutput(h);
         },
         {true, false, false, false}},
        {"failed output at start", badOutput, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.situation);
        ViewerHarness h;
        c.act(h);
        const Groups g = groupsOf(h.viewer.controls());
        EXPECT_EQ(g.view, c.want.view);
        EXPECT_EQ(g.step, c.want.step);
        EXPECT_EQ(g.menus, c.want.menus);
        EXPECT_EQ(g.contacts, c.want.contacts);
    }
}

TEST(ViewerControlGroups, LockViewControlsWithAnyArgumentDisablesTheContactControls)
{
    for (int flag : {0, 1, 2, -1}) {
        SCOPED_TRACE(flag);
        ViewerHarness h;
        // Turns the contact controls on first; they are off after start-up, so the check below
        // would otherwise pass without lockViewControls doing anything.
        h.viewer.lockStepControls(0);
        ASSERT_TRUE(h.viewer.controls().Command23);
        h.viewer.lockViewControls(flag);
        const Groups g = groupsOf(h.viewer.controls());
        EXPECT_FALSE(g.contacts);
        // Only 1 disables the view and menu groups; 0, 2 and -1 all enable them.
        EXPECT_EQ(g.view, flag != 1);
        EXPECT_EQ(g.menus, flag != 1);
        EXPECT_TRUE(g.step); // not this procedure's group
    }
}

TEST(ViewerControlGroups, LockStepControlsOneLeavesTheEditMenuAlone)
{
    ViewerHarness h;
    h.viewer.lockViewControls(0);
    h.viewer.lockStepControls(1);
    EXPECT_TRUE(h.viewer.controls().m2);
    EXPECT_FALSE(h.viewer.controls().m3);
    EXPECT_FALSE(h.viewer.controls().m4);

    // The first half shows that lockStepControls(1) does not switch m2 off. Starting with m2 off,
    // this half shows that it does not switch it on either.
    h.viewer.lockViewControls(1);
    h.viewer.lockStepControls(1);
    EXPECT_FALSE(h.viewer.controls().m2);

    h.viewer.lockStepControls(2); // any value but 1 enables, the Edit menu included
    EXPECT_TRUE(h.viewer.controls().m2);
    EXPECT_TRUE(h.viewer.controls().Command23);
}

// The fake host only counts the call, so the test process keeps running and can check it.
TEST(ViewerStartUp, ExitEndsTheProgramThroughTheHost)
{
    ViewerHarness h;
    h.viewer.exitProgram();
    EXPECT_EQ(h.host.exitCalls, 1);
}

} // namespace
} // namespace granoscope::testing
