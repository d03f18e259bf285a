// SPDX-License-Identifier: MIT
// Playback: "step by step", "start", "stop", "Reset", the stride and the timer tick.

#include "viewer_test_support.h"

#include "viewer/messages.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace granoscope::testing {
namespace {

using Texts = std::vector<std::string>;

// A run in a 20 x 20 box of `discs` grains of one disc and `segments` grains
// of one segment, in that order, in which every element moves up by 0.25 a
// step: disc k at (1.5 k, 3 + 0.25 step), segment k from (1, 10 + k + 0.25
// step) to (6, the same height). The positions are quarters, exact in the
// file's text and in the midpoint the viewer takes of a segment.
std::string movingRun(int discs, int segments, int steps)
{
    std::ostringstream s;
    // The three counts on the last header line are grains of one disc, a middle count kept at 0,
    // and grains of one segment; the loop below has to write them in that order.
    s << "0.0 0 0\n1\n1 2 3 4 5 6\n0.0 20.0 0.0 20.0\n" << discs << " 0 " << segments << "\n";
    for (int step = 1; step <= steps; ++step) {
        s << step << "\n";
        for (int k = 1; k <= discs + segments; ++k) {
            // Each grain holds exactly one element, numbered like the grain itself, so ye[k] in
            // the model can be compared with grain k of the text.
            s << k << " 0 1\n" << k;
            if (k <= discs)
                s << " 0.5 " << 1.5 * k << " " << 3 + 0.25 * step << " 0\n";
            else
                s << " 1 " << 10 + k + 0.25 * step << " 6 " << 10 + k + 0.25 * step << "\n";
        }
    }
    return s.str();
}

// The height of element k of movingRun at a step.
double movingHeight(int discs, int k, int step)
{
    // With 2 discs at step 4, element 2 is at 3 + 1 = 4 and element 3, the first segment, at 10 +
    // 3 + 1 = 14. This has to change together with the heights written by movingRun, since the
    // test compares them exactly.
    return (k <= discs ? 3 : 10 + k) + 0.25 * step;
}

// With the stride at 0 a tick reads one step and shows it. The end of the file is noticed only by
// the tick after the last step, which logs the end and stops playback.
TEST(ViewerPlayback, StrideZeroShowsEveryStepInOrder)
{
    const std::string run = stepOutput(5);
    // The pictures are indexed from 0 and the steps from 1, so step s is compared with expected[s
    // - 1].
    const std::vector<QImage> expected = stepPictures(run, 5);
    ViewerHarness h;
    h.openOutput(h.dir.write("out-5.dat", run));
    h.viewer.start();
    // Opening the file has already shown step 1, so the first tick brings step 2.
    for (int step = 2; step <= 5; ++step) {
        SCOPED_TRACE(step);
        h.viewer.tick();
        EXPECT_EQ(h.viewer.controls().Label3, std::to_string(step));
        EXPECT_EQ(h.viewer.model().istep, step);
        EXPECT_TRUE(samePicture(h.viewer.pictureImage(), expected[step - 1]));
    }
    // Step 5 is on screen but playback still counts as running, because no read has failed to find
    // a further step yet.
    EXPECT_EQ(h.viewer.playback().ianim, 1);
    const std::size_t from = h.messageCount();
    h.viewer.tick();
    EXPECT_EQ(h.messagesSince(from), (Texts{std::string(msg::AnimationFinished)}));
    EXPECT_EQ(h.viewer.playback().ianim, 0);
    EXPECT_EQ(h.viewer.controls().Label3, "5");
}

// Every element moves in playback as in "step by step", the last one of the
// model too, whether it is a disc or a segment.
TEST(ViewerPlayback, EveryElementMovesTheLastOneToo)
{
    struct Case {
        int discs, segments;
    };
    // The last element is a disc in the first case and a segment in the other two; 1 disc with 3
    // segments also has more segments than discs.
    for (const Case c : {Case{3, 0}, Case{2, 1}, Case{1, 3}}) {
        SCOPED_TRACE(std::to_string(c.discs) + " discs, " + std::to_string(c.segments) +
                     " segments");
        const int steps = 5, last = c.discs + c.segments;
        const std::string run = movingRun(c.discs, c.segments, steps);
        const std::vector<QImage> expected = stepPictures(run, steps);
        ViewerHarness h;
        h.openOutput(h.dir.write("out-m.dat", run));
        h.viewer.start();
        for (int step = 2; step <= steps; ++step) {
            SCOPED_TRACE(step);
            h.viewer.tick();
            // The heights below are worked out for this step, so a wrong step number ends the test
            // here instead of failing once per element.
            ASSERT_EQ(h.viewer.model().istep, step);
            for (int k = 1; k <= last; ++k)
                EXPECT_EQ(h.viewer.model().ye[k], movingHeight(c.discs, k, step))
                    << "element " << k;
            EXPECT_TRUE(samePicture(h.viewer.pictureImage(), expected[step - 1]));
        }
    }
}

// A run opened after another was played, with other numbers of discs and
// segments, plays with its own pictures at every tick: what reads the next
// step while one is drawn takes the new run's grains, not the old run's.
TEST(ViewerPlayback, ASecondRunWithOtherGrainsPlaysRight)
{
    struct Case {
        int discs, segments;
    };
    // The run played first has 2 discs and 1 segment. Against it, the first and third cases change
    // the number of elements, to 4 and 6, while {3, 0} keeps 3 elements and turns the last one
    // from a segment into a disc.
    for (const Case c : {Case{1, 3}, Case{3, 0}, Case{4, 2}}) {
        SCOPED_TRACE(std::to_string(c.discs) + " discs, " + std::to_string(c.segments) +
                     " segments");
        const int steps = 5;
        const std::string second = movingRun(c.discs, c.segments, steps);
        const std::vector<QImage> expected = stepPictures(second, steps);
        ViewerHarness h;
        h.openOutput(h.dir.write("out-a.dat", movingRun(2, 1, steps)));
        h.viewer.start();
        // Two ticks take the old run to step 3 and leave playback on, so the new file is opened in
        // the middle of a run with steps still to come.
        h.viewer.tick();
        h.viewer.tick();
        h.openOutput(h.dir.write("out-b.dat", second));
        // The new run must start from its own first step; the comparisons at later ticks would
        // mean nothing otherwise.
        ASSERT_TRUE(samePicture(h.viewer.pictureImage(), expected[0]));
        h.viewer.start();
        for (int step = 2; step <= steps; ++step) {
            SCOPED_TRACE(step);
            h.viewer.tick();
            ASSERT_EQ(h.viewer.controls().Label3, std::to_string(step));
            const int last = c.discs + c.segments;
            EXPECT_EQ(h.viewer.model().ye[last], movingHeight(c.discs, last, step));
            EXPECT_TRUE(samePicture(h.viewer.pictureImage(), expected[step - 1]));
        }
    }
}

// A tick with stride n makes n + 1 reading passes and draws once, after the last. If the file ends
// in a later pass, nothing is drawn, so label and picture stay at the previous tick while the
// model has already moved on.
TEST(ViewerPlayback, EndInTheSecondPassKeepsThePreviousTicksPicture)
{
    ViewerHarness h;
    h.openOutput(h.dir.write("out-5.dat", stepOutput(5)));
    h.viewer.nskipUp();
    h.viewer.nskipUp();
    EXPECT_EQ(h.viewer.controls().Label4, "2");
    h.viewer.start();
    h.viewer.tick(); // reads steps 2, 3, 4 and shows 4
    EXPECT_EQ(h.viewer.controls().Label3, "4");
    const QImage shown = h.viewer.pictureImage();
    const long long draws = h.viewer.drawCount();

    const std::size_t from = h.messageCount();
    h.viewer.tick(); // reads step 5, then meets the end
    EXPECT_EQ(h.messagesSince(from), (Texts{std::string(msg::AnimationFinished)}));
    EXPECT_EQ(h.viewer.playback().ianim, 0);
    EXPECT_EQ(h.viewer.controls().Label3, "4");
    // An equal picture alone would not rule out a redraw of the same step; the unchanged draw
    // count does.
    EXPECT_EQ(h.viewer.drawCount(), draws);
    EXPECT_TRUE(samePicture(h.viewer.pictureImage(), shown));
    EXPECT_EQ(h.viewer.model().istep, 5); // the step read in the first pass is in memory
}

// Opening a run does not start playback, so a tick that arrives now must neither read, draw nor
// log.
TEST(ViewerPlayback, TickWhileStoppedDoesNothing)
{
    ViewerHarness h;
    h.openOutput(h.dir.write("out-5.dat", stepOutput(5)));
    const std::size_t from = h.messageCount();
    const long long draws = h.viewer.drawCount();
    h.viewer.tick();
    EXPECT_EQ(h.messageCount(), from);
    EXPECT_EQ(h.viewer.drawCount(), draws);
    EXPECT_EQ(h.viewer.controls().Label3, "1");
}

// The log records presses, not changes of state: stopping what is already stopped, or starting
// what already runs, adds its message again and leaves ianim as it was.
TEST(ViewerPlayback, StartAndStopLogEachPress)
{
    ViewerHarness h;
    h.openOutput(h.dir.write("out-5.dat", stepOutput(5)));
    std::size_t from = h.messageCount();
    h.viewer.stop();
    h.viewer.stop();
    EXPECT_EQ(h.viewer.playback().ianim, 0);
    EXPECT_EQ(h.messagesSince(from),
              (Texts{std::string(msg::AnimationStopped), std::string(msg::AnimationStopped)}));

    from = h.messageCount();
    h.viewer.start();
    h.viewer.start();
    EXPECT_EQ(h.viewer.playback().ianim, 1);
    EXPECT_EQ(h.messagesSince(from),
              (Texts{std::string(msg::DoingAnimation), std::string(msg::DoingAnimation)}));
}

TEST(ViewerPlayback, StrideButtonsCountBetweenZeroAnd32767)
{
    ViewerHarness h;
    h.viewer.nskipDown();
    EXPECT_EQ(h.viewer.playback().nskip, 0);
    EXPECT_EQ(h.viewer.controls().Label4, "0");
    h.viewer.nskipUp();
    EXPECT_EQ(h.viewer.controls().Label4, "1");
    // From 1, the first press reaches 0 and the second is held there.
    h.viewer.nskipDown();
    h.viewer.nskipDown();
    EXPECT_EQ(h.viewer.playback().nskip, 0);
    EXPECT_EQ(h.viewer.controls().Label4, "0");

    // The stride is 0 here, so 32767 presses land exactly on the upper limit, and the next press
    // must leave it unchanged.
    for (int i = 0; i < 32767; ++i)
        h.viewer.nskipUp();
    EXPECT_EQ(h.viewer.controls().Label4, "32767");
    h.viewer.nskipUp();
    EXPECT_EQ(h.viewer.playback().nskip, 32767);
    EXPECT_EQ(h.viewer.controls().Label4, "32767");
    // One press down gives 32766 at once, so presses made at the limit are not stored up.
    h.viewer.nskipDown();
    EXPECT_EQ(h.viewer.controls().Label4, "32766");
}

TEST(ViewerPlayback, LargestStrideRunsToTheEndOfTheFile)
{
    ViewerHarness h;
    h.openOutput(h.dir.write("out-5.dat", stepOutput(5)));
    // 32800 presses are more than the limit of 32767, so the stride ends at its largest value.
    for (int i = 0; i < 32800; ++i)
        h.viewer.nskipUp();
    h.viewer.start();
    const std::size_t from = h.messageCount();
    // This single tick reads steps 2 to 5 and then meets the end. Nothing is drawn, so the label
    // still says 1 although the model holds step 5.
    h.viewer.tick();
    EXPECT_EQ(h.messagesSince(from), (Texts{std::string(msg::AnimationFinished)}));
    EXPECT_EQ(h.viewer.controls().Label3, "1");
    EXPECT_EQ(h.viewer.model().istep, 5);
}

// The bar's value goes unchanged into the timer interval, so a larger value means slower ticks.
TEST(ViewerPlayback, SpeedBarSetsTheTimerInterval)
{
    ViewerHarness h;
    for (int value : {1000, 250, 1}) {
        h.viewer.speedChanged(value);
        EXPECT_EQ(h.viewer.controls().HScroll1Value, value);
        EXPECT_EQ(h.viewer.controls().Timer1Interval, value);
    }
}

TEST(ViewerPlayback, ResetWhilePlayingGoesBackWithoutRefitting)
{
    const std::string run = stepOutput(5);
    ViewerHarness h;
    h.openOutput(h.dir.write("out-5.dat", run));
    h.viewer.start();
    h.viewer.tick();
    ASSERT_EQ(h.viewer.controls().Label3, "2");
    // The zoom moves the window away from the fitted one; without it, a Reset that fitted the view
    // again could go unnoticed.
    h.viewer.zoomIn();
    const ViewWindow zoomed = h.viewer.viewWindow();

    const std::size_t from = h.messageCount();
    h.viewer.reset();
    EXPECT_EQ(h.messagesSince(from), (Texts{std::string(msg::InitialDrawComplete)}));
    EXPECT_EQ(h.viewer.controls().Label3, "1");
    EXPECT_EQ(h.viewer.viewWindow(), zoomed);
    // Reset rewinds the run but does not stop it, which is why the tick at the end of the test
    // goes on to step 2.
    EXPECT_EQ(h.viewer.playback().ianim, 1);

    // The reference viewer never left step 1 and has the same single zoom, so equal pictures show
    // that nothing of step 2 remains after Reset.
    ViewerHarness ref;
    ref.openOutput(ref.dir.write("out-5.dat", run));
    ref.viewer.zoomIn();
    EXPECT_TRUE(samePicture(h.viewer.pictureImage(), ref.viewer.pictureImage()));

    h.viewer.tick();
    EXPECT_EQ(h.viewer.controls().Label3, "2");
}

// With no second step, "step by step" leaves messages, drawing and label alone, whereas a playback
// tick reports the end and stops.
TEST(ViewerPlayback, SingleStepFile)
{
    ViewerHarness h;
    h.openOutput(h.dir.write("out-1.dat", stepOutput(1)));
    const std::size_t from = h.messageCount();
    const long long draws = h.viewer.drawCount();
    h.viewer.stepByStep();
    EXPECT_EQ(h.messageCount(), from);
    EXPECT_EQ(h.viewer.drawCount(), draws);
    EXPECT_EQ(h.viewer.controls().Label3, "1");

    h.viewer.start();
    h.viewer.tick();
    // The mark was taken before "step by step", so this list also proves again that it logged
    // nothing.
    EXPECT_EQ(h.messagesSince(from),
              (Texts{std::string(msg::DoingAnimation), std::string(msg::AnimationFinished)}));
    EXPECT_EQ(h.viewer.playback().ianim, 0);
    EXPECT_EQ(h.viewer.drawCount(), draws);
}

TEST(ViewerPlayback, TruncatedRecordStopsWithAClearMessage)
{
    struct Case {
        const char* how;
        bool byTick;
    };
    const std::string run = stepOutput(StepFileOptions{3, 1, true});
    // Step 3 of the run is cut and has no picture to compare with, so the expected pictures come
    // from an intact run of two steps.
    const std::vector<QImage> expected = stepPictures(stepOutput(2), 2);
    for (const Case c : {Case{"timer tick", true}, Case{"step by step", false}}) {
        SCOPED_TRACE(c.how);
        ViewerHarness h;
        h.openOutput(h.dir.write("out-3.dat", run));
        // Playback is started for "step by step" too, so that ianim is not 0 merely because the
        // run was never started.
        h.viewer.start();
        c.byTick ? h.viewer.tick() : h.viewer.stepByStep();
        ASSERT_EQ(h.viewer.controls().Label3, "2");
        const std::size_t from = h.messageCount();
        c.byTick ? h.viewer.tick() : h.viewer.stepByStep();
        EXPECT_EQ(h.messagesSince(from), (Texts{msg::readingErrorAfterStep("out-3.dat", 2)}));
        EXPECT_EQ(h.host.beeps, 1);
        EXPECT_EQ(h.viewer.playback().ianim, 0);
        EXPECT_EQ(h.viewer.controls().Label3, "2");
        // The failed read must not leave step 3's number in the model: label, model and picture
        // all stay at step 2.
        EXPECT_EQ(h.viewer.model().istep, 2);
        EXPECT_TRUE(samePicture(h.viewer.pictureImage(), expected[1]));
        // The program stays usable: back to the first step.
        h.viewer.reset();
        EXPECT_EQ(h.viewer.controls().Label3, "1");
        EXPECT_EQ(h.host.messages.back().second, msg::InitialDrawComplete);
    }
}

// Start can be pressed with no run open; it is the first tick that logs the missing file and ends
// playback.
TEST(ViewerPlayback, TickWithoutAnOpenOutputFileStops)
{
    ViewerHarness h;
    h.viewer.start();
    const std::size_t from = h.messageCount();
    h.viewer.tick();
    EXPECT_EQ(h.messagesSince(from), (Texts{std::string(msg::NoOutputOpen)}));
    EXPECT_EQ(h.viewer.playback().ianim, 0);
}

// A failed open leaves the run that was open, its position and its playback as they were, so the
// next tick shows step 2 of the old file.
TEST(ViewerPlayback, AFailedOpenWhilePlayingPlaysTheRunOn)
{
    ViewerHarness h;
    h.openOutput(h.dir.write("out-5.dat", stepOutput(5)));
    h.viewer.start();
    h.openOutput(h.dir.file("missing.dat"));
    // The count is taken after the failed open, so whatever that logged is left out and the list
    // covers the tick alone.
    const std::size_t from = h.messageCount();
    h.viewer.tick();
    EXPECT_EQ(h.messagesSince(from), Texts{});
    EXPECT_EQ(h.viewer.playback().ianim, 1);
    EXPECT_EQ(h.viewer.controls().Label3, "2");
}

} // namespace
} // namespace granoscope::testing
