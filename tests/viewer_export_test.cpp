// SPDX-License-Identifier: MIT
// "Successive bmps" (the numbered frame series), printing and the clipboard.

#include "viewer_test_support.h"

#include "contacts/contact_reader.h"
#include "viewer/messages.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace granoscope::testing {
namespace {

using Texts = std::vector<std::string>;

// The output file lives in a sub-folder so that the frames have to follow it there.
struct ExportHarness : ViewerHarness {
    std::string runDir() const { return dir.file("run"); }
    // Frame numbers start at 1001, so frame n of a series is file 1000 + n, whatever number its
    // step has.
    std::string frame(int n) const { return runDir() + "/temp" + std::to_string(n) + ".bmp"; }
    bool exists(int n) const { return std::filesystem::exists(frame(n)); }
    // The frames temp1001.bmp, temp1002.bmp, ... that exist, in order, stopping at the first gap.
    std::vector<QImage> frames() const
    {
        std::vector<QImage> f;
        // Only existence ends the loop. A file that exists but cannot be decoded gives a null
        // image and still counts, which is why expectFramesShow checks for null. Files behind a
        // gap are not seen, so tests ask exists() about the next number as well.
        for (int n = 1001; exists(n); ++n)
            f.emplace_back(QString::fromStdString(frame(n)));
        return f;
    }
    void openRun(const std::string& name, const std::string& text)
    {
        openOutput(dir.write("run/" + name, text));
    }
};

// Checks each frame against the picture of the step it should show. Step numbers count from 1 and
// the pictures from 0: with {1, 3, 5}, the third frame is compared with steps[4].
void expectFramesShow(const std::vector<QImage>& frames, const std::vector<QImage>& steps,
                      const std::vector<int>& stepNumbers)
{
    // A fatal failure leaves this helper but not the test that called it. It is needed here
    // because the loop indexes both vectors by the same i.
    ASSERT_EQ(frames.size(), stepNumbers.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(1001 + i));
        ASSERT_FALSE(frames[i].isNull());
        EXPECT_EQ(frames[i].width(), Viewer::PictureSize);
        EXPECT_EQ(frames[i].height(), Viewer::PictureSize);
        EXPECT_TRUE(samePicture(frames[i], steps[stepNumbers[i] - 1]));
    }
}

TEST(ViewerExport, StrideZeroWritesEveryStepButTheLast)
{
    const std::string run = stepOutput(5);
    const std::vector<QImage> steps = stepPictures(run, 5);
    // If neighbouring steps looked alike, a series shifted by one step would pass the comparisons
    // below.
    for (std::size_t i = 1; i < steps.size(); ++i)
        ASSERT_FALSE(samePicture(steps[i], steps[i - 1])) << "steps must look different";

    ExportHarness h;
    h.openRun("out-5.dat", run);
    const QImage afterOpening = h.viewer.pictureImage();
    // Two steps forward put the run on step 3, so the export has to go back to the first step by
    // itself.
    h.viewer.stepByStep();
    h.viewer.stepByStep();
    const std::size_t from = h.messageCount();
    h.viewer.successiveBmps();

    EXPECT_EQ(h.viewer.workingDirectory(), h.runDir());
    expectFramesShow(h.frames(), steps, {1, 2, 3, 4});
    EXPECT_FALSE(h.exists(1005));
    EXPECT_TRUE(samePicture(h.frames().front(), afterOpening));
    EXPECT_FALSE(std::filesystem::exists(h.dir.file("temp1001.bmp"))); // not the program's folder

    // Writing frames logs nothing; the one message comes from the return to the first step.
    EXPECT_EQ(h.messagesSince(from), (Texts{std::string(msg::InitialDrawComplete)}));
    EXPECT_EQ(h.viewer.controls().Text1, msg::ExportWaiting);
    // Step 5 is read and drawn but gets no file: a frame is written once a further step has been
    // read, and none follows the last.
    EXPECT_EQ(h.viewer.controls().Label3, "5");
    EXPECT_TRUE(samePicture(h.viewer.pictureImage(), steps[4]));
    EXPECT_EQ(h.viewer.framesWritten(), 4);
    // One yield per frame written, so the dialog's cancel can take effect between any two frames.
    EXPECT_EQ(h.host.processEventsCalls, 4);
    EXPECT_EQ(h.host.showProgressCalls, 1);
    EXPECT_EQ(h.host.closeProgressCalls, 1);
    EXPECT_TRUE(h.viewer.controls().Form1Enabled);
    EXPECT_FALSE(h.viewer.controls().Form2Shown);
    // The flag is set after a series that ran to its end too, so it does not tell a cancel from a
    // normal finish.
    EXPECT_TRUE(h.viewer.gblnCancelFlag());
    ASSERT_FALSE(h.host.progress.empty());
    // The progress pair holds the frame count, here 4, and a share of the work that ends above 0.9
    // and never passes 1.
    EXPECT_EQ(h.host.progress.back().first, 4);
    EXPECT_GT(h.host.progress.back().second, 0.9);
    EXPECT_LE(h.host.progress.back().second, 1.0);
}

TEST(ViewerExport, StrideOneWritesEveryOtherStepAndReportsTheEnd)
{
    const std::string run = stepOutput(6);
    const std::vector<QImage> steps = stepPictures(run, 6);
    ExportHarness h;
    h.openRun("out-6.dat", run);
    // Raises the stride from 0 to 1, so one step is skipped between frames.
    h.viewer.nskipUp();
    h.viewer.start();
    h.viewer.successiveBmps();

    expectFramesShow(h.frames(), steps, {1, 3, 5});
    EXPECT_FALSE(h.exists(1004));
    const auto lines = logLines(h.viewer.controls().Text1);
    // The newest line comes first, and the waiting text below it carries no message number.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], msg::logLine(h.viewer.nmsg(), msg::AnimationFinished));
    EXPECT_EQ(lines[1], msg::ExportWaiting);
    EXPECT_EQ(h.viewer.playback().ianim, 0);
    EXPECT_EQ(h.viewer.controls().Label3, "5");
    // After frame 5 the export skips over step 6 and then meets the end of the file, so the label
    // and the picture stay at step 5.
    EXPECT_TRUE(samePicture(h.viewer.pictureImage(), steps[4])); // step 6 read, not drawn
    EXPECT_TRUE(h.viewer.controls().Form1Enabled);
    EXPECT_EQ(h.host.closeProgressCalls, 1);
}

TEST(ViewerExport, SingleStepFileWritesNothing)
{
    ExportHarness h;
    h.openRun("out-1.dat", stepOutput(1));
    const std::size_t from = h.messageCount();
    h.viewer.successiveBmps();
    // With no second step to read, the only step is also the last, and the last is not written.
    // The progress dialog is still shown and closed once.
    EXPECT_FALSE(h.exists(1001));
    EXPECT_EQ(h.messagesSince(from), (Texts{std::string(msg::InitialDrawComplete)}));
    EXPECT_EQ(h.host.showProgressCalls, 1);
    EXPECT_EQ(h.host.closeProgressCalls, 1);
    EXPECT_EQ(h.host.processEventsCalls, 0);
    EXPECT_TRUE(h.viewer.controls().Form1Enabled);
}

TEST(ViewerExport, CancelDuringTheThirdFrameLeavesThreeFiles)
{
    const std::string run = stepOutput(8);
    const std::vector<QImage> steps = stepPictures(run, 8);
    ExportHarness h;
    h.openRun("out-8.dat", run);
    int disabledYields = 0;
    h.host.onProcessEvents = [&](int n) {
        const Controls& c = h.viewer.controls();
        // Counts the yields at which the main form is disabled and the progress form is shown;
        // this has to hold at all three.
        if (!c.Form1Enabled && c.Form2Shown)
            ++disabledYields;
        if (n == 3)
            h.viewer.progressUnloaded(); // the dialog's "cancel"
    };
    h.viewer.successiveBmps();

    expectFramesShow(h.frames(), steps, {1, 2, 3});
    EXPECT_FALSE(h.exists(1004));
    EXPECT_EQ(h.host.processEventsCalls, 3);
    EXPECT_EQ(disabledYields, 3);
    // Step 4 is already read when the third yield delivers the cancel, so it ends up on screen
    // without a file.
    EXPECT_EQ(h.viewer.controls().Label3, "4"); // the fourth frame is drawn, not written
    EXPECT_TRUE(samePicture(h.viewer.pictureImage(), steps[3]));
    EXPECT_TRUE(h.viewer.controls().Form1Enabled);
    EXPECT_FALSE(h.viewer.controls().Form2Shown);

    // The run stands after the last step read: "step by step" goes on from there.
    h.viewer.stepByStep();
    // Continues with 5: the cancel neither lost a step nor read one twice.
    EXPECT_EQ(h.viewer.controls().Label3, "5");
}

TEST(ViewerExport, StartedLaterInTheRunStillBeginsWithTheFirstStep)
{
    ExportHarness h;
    h.openRun("out-45.dat", stepOutput(45));
    const QImage first = h.viewer.pictureImage();
    // The run opens on step 1, so 39 steps lead to step 40.
    for (int i = 0; i < 39; ++i)
        h.viewer.stepByStep();
    ASSERT_EQ(h.viewer.controls().Label3, "40");
    // Cancelling at the first yield keeps the series to one frame, which is enough to show where
    // it begins.
    h.host.onProcessEvents = [&](int) { h.viewer.progressUnloaded(); };
    h.viewer.successiveBmps();
    const auto frames = h.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(samePicture(frames[0], first));
    EXPECT_EQ(h.viewer.controls().Label3, "2");
}

TEST(ViewerExport, UnwritableFolderStopsWithAClearMessage)
{
    struct Case {
        const char* what;
        std::string folder; // relative to the temp folder
    };
    const Case cases[] = {
        {"folder that does not exist", "no-such-folder"},
        {"path under a regular file", "plain-file/frames"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExportHarness h;
        // A regular file under this name makes the second case's path impossible, since a file
        // cannot contain a folder.
        h.dir.write("plain-file", "not a folder");
        h.openRun("out-5.dat", stepOutput(5));
        const std::string folder = h.dir.file(c.folder);
        // Takes the place of the run's own folder as the target of the frames.
        h.viewer.setFrameDirectory(folder);
        const std::size_t from = h.messageCount();
        h.viewer.successiveBmps();

        const Texts log = h.messagesSince(from);
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0], std::string(msg::InitialDrawComplete));
        // The reason is the system's; the rest of the text is ours.
        const std::string pattern = msg::bitmapNotWritten(folder + "/temp1001.bmp", "@");
        // The "@" stands where the system's reason goes, so the text before and after it can be
        // checked without knowing the reason.
        const std::string start = pattern.substr(0, pattern.find('@'));
        const std::string end = pattern.substr(pattern.find('@') + 1);
        EXPECT_EQ(log[1].substr(0, start.size()), start);
        // Strictly longer, so the reason is not empty. It also keeps the subtraction in the next
        // check from wrapping below zero.
        ASSERT_GT(log[1].size(), start.size() + end.size());
        EXPECT_EQ(log[1].substr(log[1].size() - end.size()), end);
        EXPECT_EQ(h.host.beeps, 1);
        EXPECT_EQ(h.viewer.framesWritten(), 0);
        EXPECT_TRUE(h.viewer.controls().Form1Enabled);
        EXPECT_FALSE(h.viewer.controls().Form2Shown);
        EXPECT_EQ(h.host.closeProgressCalls, 1);

        // Still usable, and a writable folder works again.
        h.viewer.stepByStep();
        EXPECT_EQ(h.viewer.controls().Label3, "2");
        // With no folder set, the frames go to the run's folder again: five steps give files 1001
        // to 1004, looked up there by exists().
        h.viewer.setFrameDirectory(std::nullopt);
        h.viewer.successiveBmps();
        EXPECT_TRUE(h.exists(1004));
    }
}

// A frame that cannot be written in the middle of a series: the next step is
// read while a frame is written, yet the export stops as if it had waited for
// each file: the same log, the frame's step on screen, the files before it
// kept, and "step by step" going on from the step after it. Run once with
// the next step read ahead and once without, with force lines on.
TEST(ViewerExport, FrameFailingMidSeriesStopsAtItsStepWithOrWithoutReadAhead)
{
    const std::string run = stepOutput(6);
    // Everything to be compared is copied out, because each export has its own harness, which is
    // gone when the lambda returns. The blocked path is kept too, as it appears in the log and
    // depends on that harness's temp folder.
    struct Outcome {
        Texts log;
        std::string label3, afterStep, blocked;
        std::vector<QImage> frames;
        QImage picture;
        long long written = 0;
        int beeps = 0;
    };
    const auto exportWithBlockedFrame = [&](bool readAhead) {
        ExportHarness h;
        h.viewer.setReadAhead(readAhead);
        h.dir.write("run/cnt-6.dat", stepCont(6));
        h.dir.write("run/cn2-6.dat", stepCont2(6));
        h.openRun("out-6.dat", run);
        h.viewer.option2Click();
        std::filesystem::create_directories(h.frame(1003)); // a folder where frame 3 goes
        const std::size_t from = h.messageCount();
        h.viewer.successiveBmps();
        Outcome o;
        o.blocked = h.frame(1003);
        o.log = h.messagesSince(from);
        o.label3 = h.viewer.controls().Label3;
        // Has to go before frames() is called: exists() is true for a folder as well, so it would
        // be counted as a third, null image.
        std::filesystem::remove(h.frame(1003));
        o.frames = h.frames();
        o.picture = h.viewer.pictureImage();
        o.written = h.viewer.framesWritten();
        o.beeps = h.host.beeps;
        // Comes after the log, label and picture are taken, since the step changes all three.
        h.viewer.stepByStep();
        o.afterStep = h.viewer.controls().Label3;
        return o;
    };
    const Outcome piped = exportWithBlockedFrame(true), plain = exportWithBlockedFrame(false);
    for (const Outcome* o : {&piped, &plain}) {
        SCOPED_TRACE(o == &piped ? "read ahead" : "no read-ahead");
        // Step 4 must not show up here. With read-ahead it may already have been read when frame 3
        // fails, but its averages line belongs to a step that was never shown.
        EXPECT_EQ(o->log, (Texts{averagesLine(1, 0), // the rewind to the first step
                                 std::string(msg::InitialDrawComplete),
                                 averagesLine(2, 0), // steps 2 and 3, for frames 2 and 3
                                 averagesLine(3, 0),
                                 msg::bitmapNotWritten(o->blocked, std::strerror(EISDIR))}));
        EXPECT_EQ(o->label3, "3");
        EXPECT_EQ(o->frames.size(), 2u);
        EXPECT_EQ(o->written, 2);
        EXPECT_EQ(o->beeps, 1);
        EXPECT_EQ(o->afterStep, "4");
    }
    // Fatal, because the loop below indexes both series by the same number.
    ASSERT_EQ(piped.frames.size(), plain.frames.size());
    for (std::size_t i = 0; i < piped.frames.size(); ++i)
        EXPECT_TRUE(samePicture(piped.frames[i], plain.frames[i]));
    EXPECT_TRUE(samePicture(piped.picture, plain.picture));
}

TEST(ViewerExport, WithContactsTheLogEndsWithTheLastFramesAverages)
{
    const std::string run = stepOutput(5);
    ExportHarness h;
    h.dir.write("run/cnt-5.dat", stepCont(5));
    h.dir.write("run/cn2-5.dat", stepCont2(5));
    h.openRun("out-5.dat", run);
    h.viewer.option2Click();
    const QImage step1Lines = h.viewer.pictureImage();
    h.viewer.nskipUp();
    h.viewer.successiveBmps();

    const auto frames = h.frames();
    ASSERT_EQ(frames.size(), 2u); // steps 1 and 3
    EXPECT_TRUE(samePicture(frames[0], step1Lines));
    const long long n = h.viewer.nmsg();
    // With stride 1 the export reads steps 4 and 5 after writing step 3, and their averages, 4 and
    // 5, stand above the waiting text, newest first. The lines of steps 2 and 3 are no longer
    // there.
    EXPECT_EQ(
        logLines(h.viewer.controls().Text1),
        (Texts{"[" + std::to_string(n) + "]average fn and average relative rotation are:5 and 0",
               "[" + std::to_string(n - 1) +
                   "]average fn and average relative rotation are:4 and 0",
               std::string(msg::ExportWaiting)}));
    EXPECT_EQ(h.viewer.controls().contactOption, 2);
}

TEST(ViewerExport, ContactMismatchEndsTheSeriesAndKeepsItsFiles)
{
    ExportHarness h;
    h.dir.write("run/cnt-5.dat", stepCont(5));
    // The third record is numbered 9 where the run has step 3, so the contacts stop matching after
    // two steps.
    h.dir.write("run/cn2-5.dat", "1 1 0\n2 1 0\n9 1 0\n4 1 0\n5 1 0\n");
    h.openRun("out-5.dat", stepOutput(5));
    h.viewer.option2Click();
    h.viewer.successiveBmps();
    EXPECT_EQ(h.frames().size(), 2u);
    EXPECT_FALSE(h.exists(1003));
    EXPECT_EQ(h.host.messages.back().second, std::string(msg::ContactMismatch));
    // The mismatch also switches the contact display back to option 1, so it is not just the
    // export that ends.
    EXPECT_EQ(h.viewer.controls().contactOption, 1);
    EXPECT_TRUE(h.viewer.controls().Form1Enabled);
    EXPECT_EQ(h.host.closeProgressCalls, 1);
}

TEST(ViewerExport, TruncatedRecordEndsTheSeriesAndKeepsItsFiles)
{
    ExportHarness h;
    // Three steps numbered from 1, the last record cut short.
    h.openRun("out-3.dat", stepOutput(StepFileOptions{3, 1, true}));
    h.viewer.successiveBmps();
    // Step 2 is the last complete step and still gets its file, unlike the last step of a file
    // that ends normally.
    EXPECT_EQ(h.frames().size(), 2u);
    EXPECT_EQ(h.host.messages.back().second, msg::readingErrorAfterStep("out-3.dat", 2));
    EXPECT_EQ(h.host.beeps, 1);
    EXPECT_EQ(h.viewer.controls().Label3, "2");
    EXPECT_TRUE(h.viewer.controls().Form1Enabled);
    EXPECT_FALSE(h.viewer.controls().Form2Shown);
}

// ---- print and copy ---------------------------------------------------------------------

TEST(ViewerPrintCopy, CopyHandsThePictureToTheClipboardAndLogs)
{
    ViewerHarness h;
    h.openTwoStepRun();
    h.viewer.zoomIn();
    // The message number before the copies; each copy adds one, so the newest line carries n + 2.
    const long long n = h.viewer.nmsg();
    h.viewer.copyImage();
    h.viewer.copyImage();
    ASSERT_EQ(h.host.copied.size(), 2u);
    EXPECT_TRUE(samePicture(h.host.copied[1], h.viewer.pictureImage()));
    const auto lines = logLines(h.viewer.controls().Text1);
    EXPECT_EQ(lines[0], msg::logLine(n + 2, msg::Copied));
    EXPECT_EQ(lines[1], msg::logLine(n + 1, msg::Copied));
}

TEST(ViewerPrintCopy, PrintLogsOnlyWhenThePictureWasNotPrinted)
{
    const struct {
        const char* what;
        PrintResult result;
        Texts logged;
    } cases[] = {
        {"printer", PrintResult::Printed, {}},
        {"no printer", PrintResult::NoPrinter, {std::string(msg::NoPrinter)}},
        {"printing failed", PrintResult::Failed, {std::string(msg::PrintFailed)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool printer = c.result == PrintResult::Printed;
        ViewerHarness h;
        h.openTwoStepRun();
        // Zoomed, so that printing a freshly fitted picture in place of the one on screen would
        // fail the comparison.
        h.viewer.zoomIn();
        h.host.printResult = c.result;
        const std::size_t from = h.messageCount();
        const long long draws = h.viewer.drawCount();
        h.viewer.print();
        EXPECT_EQ(h.messagesSince(from), c.logged);
        // The picture is recorded only for a successful print; the two failing results leave a
        // message and nothing else.
        EXPECT_EQ(h.host.printed.size(), printer ? 1u : 0u);
        if (printer) {
            EXPECT_TRUE(samePicture(h.host.printed[0], h.viewer.pictureImage()));
        }
        // Printing uses the picture as it stands, so the draw count must not move.
        EXPECT_EQ(h.viewer.drawCount(), draws);
    }
}

} // namespace
} // namespace granoscope::testing
