// SPDX-License-Identifier: MIT
// Faults met in a day's use of the window: a file opened while a run plays,
// a run opened after another, and a file that fails to open while a run stands.

#include "viewer_test_support.h"

#include "viewer/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace granoscope::testing {
namespace {

using Texts = std::vector<std::string>;

TEST(ViewerDailyUse, OpeningAnInputFileWhilePlayingStopsAndShowsTheInput)
{
    ViewerHarness h;
    const std::string input = h.dir.write("input.dat", inputExample());
    h.openOutput(h.dir.write("output.dat", stepOutput(6)));
    h.viewer.start();
    h.viewer.tick();
    ASSERT_EQ(h.viewer.controls().Label3, "2");

    h.openInput(input);
    EXPECT_EQ(h.viewer.playback().ianim, 0);
    EXPECT_FALSE(h.viewer.controls().Command14);
    const long long draws = h.viewer.drawCount();
    for (int i = 0; i < 5; ++i)
        h.viewer.tick();
    EXPECT_EQ(h.viewer.drawCount(), draws);
    EXPECT_EQ(h.viewer.controls().Label3, "");
    EXPECT_EQ(h.viewer.controls().Label2, input);

    ViewerHarness fresh;
    fresh.openInput(fresh.dir.write("input.dat", inputExample()));
    EXPECT_TRUE(samePicture(h.viewer.pictureImage(), fresh.viewer.pictureImage()));
}

TEST(ViewerDailyUse, ANewRunDoesNotTakeTheReferenceForceOfTheRunBefore)
{
    ViewerHarness h;
    h.openTwoStepRun();
    h.viewer.option2Click();
    // Step 1's three contacts: (4 + 1 + 2.5) / 3.
    ASSERT_DOUBLE_EQ(h.viewer.contacts().avfn0, 2.5);

    // A pour: nothing touches at step 1.
    h.dir.write("cn2-b.dat", "1 0 0\n2 1 0\n");
    h.dir.write("cnt-b.dat", "1 2 2.5 2.0 0.0 -3.0 0\n");
    h.openOutput(h.dir.write("out-b.dat", twoStepOutput()));
    h.viewer.option2Click();
    h.viewer.stepByStep();
    ASSERT_EQ(h.viewer.contacts().ncont, 1);
    EXPECT_EQ(h.viewer.contacts().avfn0, 0.0);

    // Back to the first run: its reference is read again from its own step 1.
    h.openOutput(h.dir.file("output.dat"));
    h.viewer.option2Click();
    EXPECT_DOUBLE_EQ(h.viewer.contacts().avfn0, 2.5);
}

TEST(ViewerDailyUse, AFailedOpenLeavesTheRunThatStandsWhole)
{
    ViewerHarness h;
    const std::string run = h.dir.write("output.dat", stepOutput(4));
    h.openOutput(run);
    h.viewer.stepByStep();
    ASSERT_EQ(h.viewer.controls().Label3, "2");
    const QImage step2 = h.viewer.pictureImage();

    std::string noise;
    for (int i = 0; i < 4096; ++i)
        noise += static_cast<char>((i * 7919 + 13) % 256);
    const std::string bad = h.dir.write("out-rnd.dat", noise);
    h.openOutput(bad);
    ASSERT_EQ(h.host.lastMessage(), msg::ReadingError);

    // Everything the window shows and does belongs to the run that stands.
    EXPECT_EQ(h.viewer.controls().Label2, run);
    EXPECT_EQ(h.viewer.controls().Label3, "2");
    EXPECT_EQ(h.viewer.outputFileName(), run);
    EXPECT_EQ(h.viewer.filepart(), "output.dat");
    EXPECT_TRUE(samePicture(h.viewer.pictureImage(), step2));
    EXPECT_TRUE(h.viewer.controls().Command11);

    std::size_t from = h.messageCount();
    h.viewer.stepByStep();
    EXPECT_EQ(h.messagesSince(from), Texts{});
    EXPECT_EQ(h.viewer.controls().Label3, "3");

    from = h.messageCount();
    h.viewer.lastStep();
    EXPECT_EQ(h.messagesSince(from), (Texts{std::string(msg::MovedToLast) + "4."}));
    EXPECT_EQ(h.viewer.controls().Label3, "4");

    from = h.messageCount();
    h.viewer.reset();
    EXPECT_EQ(h.messagesSince(from), (Texts{std::string(msg::InitialDrawComplete)}));
    EXPECT_EQ(h.viewer.controls().Label3, "1");
}

TEST(ViewerDailyUse, AFailedFirstOpenLeavesNoRun)
{
    ViewerHarness h;
    const std::string input = h.dir.write("input.dat", inputExample());
    h.openInput(input);
    h.openOutput(h.dir.write("out-9.dat", outputHeader()));
    ASSERT_EQ(h.host.lastMessage(), msg::ReadingError);
    EXPECT_EQ(h.viewer.controls().Label2, input);
    EXPECT_FALSE(h.viewer.outputOpen());
    EXPECT_FALSE(h.viewer.controls().Command11);
    EXPECT_TRUE(h.viewer.controls().Command3);
}

} // namespace
} // namespace granoscope::testing
