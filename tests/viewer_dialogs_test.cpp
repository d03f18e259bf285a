// SPDX-License-Identifier: MIT
// Dialogs and prompts: no timer tick runs while one is open, and a cancelled
// open dialog changes nothing.

#include "viewer_test_support.h"

#include "viewer/messages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace granoscope::testing {
namespace {

using Texts = std::vector<std::string>;

// A run of ten steps with its contact files, open and playing with "draw lines".
struct PlayingRun : ViewerHarness {
    // The members are set up in a fixed order: the contact files exist before the run that shares
    // their folder and "10" suffix is opened, force lines are chosen on the open run, and playback
    // starts last.
    PlayingRun()
    {
        dir.write("cnt-10.dat", stepCont(10));
        dir.write("cn2-10.dat", stepCont2(10));
        openOutput(dir.write("out-10.dat", stepOutput(10)));
        viewer.option2Click();
        viewer.start();
    }
};

// Each command runs with a hook that fires a timer tick while its dialog or prompt is open. The
// tick has to return without drawing, logging or moving to another step.
TEST(ViewerDialogs, NoTickRunsWhileADialogOrPromptIsOpen)
{
    struct Case {
        const char* what;
        std::function<void(PlayingRun&)> command;
    };
    const Case cases[] = {
        {"ratio",
         [](PlayingRun& r) {
             // Answers are queued before the command, because the command asks for them and
             // returns within one call.
             r.host.answer("2");
             r.viewer.ratioButton();
         }},
        {"exception",
         [](PlayingRun& r) {
             r.host.answer("1");
             r.viewer.viewException();
         }},
        {"periodic lengths",
         [](PlayingRun& r) {
             // Two answers, as periodicOn asks for two lengths in turn, widpbx and then widpby.
             r.host.answer("10");
             r.host.answer("8");
             r.viewer.periodicOn();
         }},
        {"Open Input.dat",
         [](PlayingRun& r) { r.openInput(r.dir.write("input.dat", inputExample())); }},
        {"Open Output.dat",
         [](PlayingRun& r) { r.openOutput(r.dir.write("out-20.dat", stepOutput(20))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayingRun r;
        int ticks = 0, ticksThatDidSomething = 0;
        // A tick counts as having done something if the draw count, the message count or the step
        // number differs after it, so a tick that merely logs is caught too.
        r.host.whileDialogOpen = [&] {
            ++ticks;
            const long long draws = r.viewer.drawCount();
            const std::size_t messages = r.messageCount();
            const int step = r.viewer.model().istep;
            r.viewer.tick();
            if (r.viewer.drawCount() != draws || r.messageCount() != messages ||
                r.viewer.model().istep != step)
                ++ticksThatDidSomething;
        };
        c.command(r);
        // Without at least one hook call the zero below would prove nothing.
        EXPECT_GE(ticks, 1);
        EXPECT_EQ(ticksThatDidSomething, 0);
        // An input file read stops playback with the step group it disables.
        EXPECT_EQ(r.viewer.playback().ianim, std::string_view(c.what) == "Open Input.dat" ? 0 : 1);
    }
}

TEST(ViewerDialogs, OpeningAnotherRunWhilePlayingGoesOnInTheNewRun)
{
    PlayingRun r;
    r.viewer.tick();
    ASSERT_EQ(r.viewer.controls().Label3, "2");
    r.host.whileDialogOpen = [&] { r.viewer.tick(); };
    // The new run is numbered from 101, so the step label alone tells which run is on screen.
    const std::string other = r.dir.write("other/out-20.dat", stepOutput(StepFileOptions{20, 101}));
    // Counted after the first tick, so that tick's own log line stays out of the comparison.
    const std::size_t from = r.messageCount();
    r.openOutput(other);
    r.host.whileDialogOpen = nullptr;
    // Exactly these two messages: a tick that got through during the dialog would have had to
    // leave the log untouched.
    EXPECT_EQ(r.messagesSince(from),
              (Texts{std::string(msg::SelectOutput), std::string(msg::InitialDrawComplete)}));
    EXPECT_EQ(r.viewer.controls().Label3, "101");
    r.viewer.tick();
    EXPECT_EQ(r.viewer.playback().ianim, 1);
    // One tick after the dialog moves 101 to 102, so playback survived the change of run without
    // being started again.
    EXPECT_EQ(r.viewer.controls().Label3, "102");
}

TEST(ViewerDialogs, TicksStillRunInTheExportsYields)
{
    PlayingRun r;
    std::vector<int> stepsAfterYield;
    r.host.onProcessEvents = [&](int) {
        r.viewer.tick();
        stepsAfterYield.push_back(r.viewer.model().istep);
    };
    r.viewer.successiveBmps();
    // Each yield's tick reads one step more than the export's own stride.
    ASSERT_GE(stepsAfterYield.size(), 2u);
    // The export goes from step 1 to 2 and the tick on to 3; the next stride reads 4 and the tick
    // 5.
    EXPECT_EQ(stepsAfterYield[0], 3);
    EXPECT_EQ(stepsAfterYield[1], 5);
}

// What a command may change when its open dialog is cancelled: nothing but
// two lines of the log.
TEST(ViewerDialogs, CancelledOpenDialogChangesNothing)
{
    struct Case {
        const char* what;
        bool runOpen;
        void (Viewer::*command)();
        std::string_view selectMessage;
    };
    const Case cases[] = {
        {"Open Input.dat at start-up", false, &Viewer::openInputFile, msg::SelectInput},
        {"Open Output.dat at start-up", false, &Viewer::openOutputFile, msg::SelectOutput},
        {"Open Input.dat with a run open", true, &Viewer::openInputFile, msg::SelectInput},
        {"Open Output.dat with a run open", true, &Viewer::openOutputFile, msg::SelectOutput},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewerHarness h;
        const std::string run = stepOutput(10);
        if (c.runOpen) {
            h.dir.write("cnt-10.dat", stepCont(10));
            h.dir.write("cn2-10.dat", stepCont2(10));
            h.openOutput(h.dir.write("out-10.dat", run));
            h.viewer.option2Click();
            // Stepping off the first step matters: a run silently opened again would show 1 here,
            // not 2.
            h.viewer.stepByStep();
            ASSERT_EQ(h.viewer.controls().Label3, "2");
        }
        const QImage before = h.viewer.pictureImage();
        Controls expected = h.viewer.controls();
        const std::string folder = h.viewer.workingDirectory();
        const int beeps = h.host.beeps;
        const std::size_t from = h.messageCount();

        h.host.cancelFileDialog();
        (h.viewer.*c.command)();

        EXPECT_EQ(h.messagesSince(from),
                  (Texts{std::string(c.selectMessage), std::string(msg::NothingOpened)}));
        EXPECT_EQ(h.host.beeps, beeps);
        EXPECT_TRUE(samePicture(h.viewer.pictureImage(), before));
        // The log box is the one control allowed to differ, so its new text is taken over and the
        // comparison covers all the other controls.
        expected.Text1 = h.viewer.controls().Text1;
        EXPECT_TRUE(h.viewer.controls() == expected);
        EXPECT_EQ(h.viewer.workingDirectory(), folder);
        if (c.runOpen) {
            // The run goes on where it stood, contacts and all.
            const std::size_t next = h.messageCount();
            h.viewer.stepByStep();
            EXPECT_EQ(h.viewer.controls().Label3, "3");
            // One message more means the contact files are still being read in step with the run.
            EXPECT_EQ(h.messageCount(), next + 1); // its averages line
        }
    }
}

} // namespace
} // namespace granoscope::testing
