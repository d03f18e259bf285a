// SPDX-License-Identifier: MIT
// "Open Input.dat" and "Open Output.dat": reading, logging, enabled states, the
// retry of a failed reading, case suffixes and the rewind after a failed open.

#include "viewer_test_support.h"

#include "contacts/contact_reader.h"
#include "model/model_readers.h"
#include "render/view_math.h"
#include "viewer/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace granoscope::testing {
namespace {

using Texts = std::vector<std::string>;

// Opens small input and output files through the viewer's dialogs and checks the log, model,
// controls and picture that follow. A typical test notes the message count, picture or controls,
// runs one command, and compares only what changed since. Failed and cancelled openings are tried
// both on a fresh viewer and over a file already shown, as the earlier state must then survive.
// This helper gives the window the viewer should have for a given box, fitted to the viewer's own
// sw0 and sh0, so no test holds window numbers that depend on the picture size.
ViewWindow fittedWindow(const Viewer& v, double xmin, double xmax, double ymin, double ymax)
{
    return fitView(xmin, xmax, ymin, ymax, v.sw0(), v.sh0(), 0.05).window;
}

// True only when every listed control is enabled, the state after an output file has been opened.
// An input file alone does not reach it: Command3 is then on, but Command11 and m3 stay off.
bool allEnabled(const Controls& c)
{
    return c.Command3 && c.Command9 && c.m13 && c.m2 && c.m3 && c.m4 && c.Command11 &&
           c.Command12 && c.Command13 && c.Command14 && c.HScroll1 && c.Command17 && c.Command18 &&
           c.Command22 && c.Command23 && c.Option1 && c.Option2 && c.Option3;
}

// ---- Open Input.dat ---------------------------------------------------------------------

TEST(ViewerOpenInput, ExampleIsReadFittedDrawnAndLogged)
{
    ViewerHarness h;
    const std::string path = h.dir.write("input.dat", inputExample());
    const QImage blank = h.viewer.pictureImage();
    h.openInput(path);

    // Counting starts at 1 to skip the message already logged at start-up.
    EXPECT_EQ(h.messagesSince(1), (Texts{std::string(msg::SelectInput), "mode1=1,mode2=0,mode3=0",
                                         std::string(msg::DrawingComplete)}));
    // The log box shows the newest line first. Its number is 4 because the start-up message and
    // the three above come to four.
    EXPECT_EQ(logLines(h.viewer.controls().Text1)[0], msg::logLine(4, msg::DrawingComplete));
    EXPECT_EQ(h.host.beeps, 0);
    EXPECT_EQ(h.viewer.ierr(), 0);

    ASSERT_EQ(h.host.fileRequests.size(), 1u);
    EXPECT_EQ(h.host.fileRequests[0].filter, msg::InputFilter);
    EXPECT_EQ(h.host.fileRequests[0].filterIndex, 2);
    EXPECT_EQ(h.host.fileRequests[0].initialDir, h.dir.path());

    const ParticleModel& m = h.viewer.model();
    EXPECT_EQ(m.ngrain, 3);
    EXPECT_EQ(m.nel1, 3);
    EXPECT_EQ(m.nel2, 0);
    EXPECT_EQ(m.nel3, 1);
    // The total is the sum of the three kinds, 3 + 0 + 1 = 4. Elements are numbered from 1, so
    // index 4 below is the last one.
    EXPECT_EQ(m.nelem, 4);
    EXPECT_DOUBLE_EQ(m.xe[4], 5.0);
    EXPECT_DOUBLE_EQ(m.rad[4], 5.0);
    // The x range agrees with element 4: centre 5.0 and radius 5.0 reach from 0 to 10.
    EXPECT_DOUBLE_EQ(m.xmin, 0.0);
    EXPECT_DOUBLE_EQ(m.xmax, 10.0);
    EXPECT_DOUBLE_EQ(m.ymin, -5.0);
    EXPECT_DOUBLE_EQ(m.ymax, 8.0);

    EXPECT_EQ(h.viewer.viewWindow(), fittedWindow(h.viewer, 0, 10, -5, 8));
    EXPECT_FALSE(samePicture(h.viewer.pictureImage(), blank));
    EXPECT_EQ(h.viewer.controls().Label2, path);
    // An input file has no steps, so no step number is shown.
    EXPECT_EQ(h.viewer.controls().Label3, "");
    EXPECT_EQ(h.viewer.workingDirectory(), h.dir.path());
}

TEST(ViewerOpenInput, FileCutInTheLastElementIsReadTwiceThenReported)
{
    ViewerHarness h;
    const std::string path = h.dir.write("input.dat", inputCutInLastElement());
    h.openInput(path);

    // The mode line is logged on each pass over the file, so its appearing twice is the evidence
    // of the second try. The error and its beep come once, after both tries have failed.
    EXPECT_EQ(h.messagesSince(1),
              (Texts{std::string(msg::SelectInput), "mode1=1,mode2=0,mode3=0",
                     "mode1=1,mode2=0,mode3=0", std::string(msg::ReadingError)}));
    EXPECT_EQ(h.host.beeps, 1);
    // The error code is back at 0 once the failure has been reported, so it does not carry over
    // into the next command.
    EXPECT_EQ(h.viewer.ierr(), 0);
    EXPECT_FALSE(h.viewer.controls().Command3); // still the start-up state
    EXPECT_EQ(h.viewer.controls().Label2, path);
    EXPECT_EQ(h.viewer.controls().Label3, "");
}

TEST(ViewerOpenInput, UnopenablePathIsReportedAtOnce)
{
    struct Case {
        const char* what;
        std::string name; // relative to the temp folder; empty = the folder itself
    };
    const Case cases[] = {
        {"missing file", "no-such-input.dat"},
        {"a folder", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewerHarness h;
        // For the empty name the folder's own path is chosen, which exists but cannot be read as a
        // file.
        h.host.chooseFile(c.name.empty() ? h.dir.path() : h.dir.file(c.name));
        h.viewer.openInputFile();
        // No mode line appears, unlike with a cut file, because reading never began.
        EXPECT_EQ(h.messagesSince(1),
                  (Texts{std::string(msg::SelectInput), std::string(msg::ReadingError)}));
        EXPECT_EQ(h.host.beeps, 1);
        EXPECT_EQ(h.viewer.ierr(), 0);
        EXPECT_FALSE(h.viewer.controls().Command3);
    }
}

TEST(ViewerOpenInput, RandomGenerationFileOnlyLogsItsMessage)
{
    ViewerHarness h;
    // A good file comes first so that there is a picture, a model and a set of enabled controls
    // that the second file could disturb.
    h.openInput(h.dir.write("input.dat", inputExample()));
    const QImage before = h.viewer.pictureImage();
    // This has to be a copy. A reference could follow the viewer's live controls, and the
    // comparisons below would then test them against themselves.
    const Controls c0 = h.viewer.controls();
    const std::size_t from = h.messageCount();

    h.openInput(h.dir.write("in_gm.dat", inputRandomGeneration()));

    EXPECT_EQ(h.messagesSince(from),
              (Texts{std::string(msg::SelectInput), std::string(msg::RandomGeneration)}));
    // This kind of file gets its own message in place of the reading error, and no beep.
    EXPECT_EQ(h.host.beeps, 0);
    EXPECT_TRUE(samePicture(h.viewer.pictureImage(), before));
    const Controls& c = h.viewer.controls();
    EXPECT_EQ(c.Command3, c0.Command3);
    EXPECT_EQ(c.m13, c0.m13);
    EXPECT_EQ(c.m2, c0.m2);
    EXPECT_EQ(c.m3, c0.m3);
    EXPECT_EQ(c.Command11, c0.Command11);
    EXPECT_EQ(h.viewer.model().nelem, 4);
}

TEST(ViewerOpenInput, BadFileAfterAGoodOneKeepsPictureAndModel)
{
    ViewerHarness h;
    h.openInput(h.dir.write("input.dat", inputExample()));
    const QImage before = h.viewer.pictureImage();
    const ViewWindow window = h.viewer.viewWindow();

    // A different packing that breaks off in its last element, after its first
    // numbers have already been taken.
    const std::string other = inputOther();
    // Cutting at the last 17.0 leaves everything before it readable, so the reader gets as far as
    // possible into the other packing before it fails. A reader that filled the shown model
    // directly would leave a mixture of both packings.
    const std::string bad = h.dir.write("bad.dat", other.substr(0, other.rfind("17.0")));
    h.openInput(bad);
    ASSERT_EQ(h.host.messages.back().second, msg::ReadingError);

    const ParticleModel& m = h.viewer.model();
    // The values sampled come from different parts of the model (counts, elements, box, walls), so
    // a partial overwrite in one of them is noticed.
    EXPECT_EQ(m.ngrain, 3);
    EXPECT_EQ(m.ng1, 2);
    EXPECT_EQ(m.nelem, 4);
    EXPECT_EQ(m.nelg[1], 2);
    EXPECT_DOUBLE_EQ(m.xe[1], 2.0);
    EXPECT_DOUBLE_EQ(m.rad[1], 0.5);
    EXPECT_DOUBLE_EQ(m.xmax, 10.0);
    EXPECT_DOUBLE_EQ(m.ymin, -5.0);
    EXPECT_DOUBLE_EQ(m.wallx[2][1], 10.0);
    EXPECT_EQ(h.viewer.viewWindow(), window);
    EXPECT_TRUE(samePicture(h.viewer.pictureImage(), before));
    // After a failed input the label names the file that failed, although the picture is still the
    // earlier one. A failed output file leaves the label alone.
    EXPECT_EQ(h.viewer.controls().Label2, bad);

    // Zooming redraws from the model: it must still be the first packing.
    h.viewer.zoomIn();
    // A second viewer that never saw the bad file gives the reference picture for the same zoom.
    ViewerHarness fresh;
    fresh.openInput(fresh.dir.write("input.dat", inputExample()));
    fresh.viewer.zoomIn();
    EXPECT_TRUE(samePicture(h.viewer.pictureImage(), fresh.viewer.pictureImage()));
}

TEST(ViewerOpenInput, BadFileWhileARunIsOpenLeavesTheRunUsable)
{
    ViewerHarness h;
    h.openTwoStepRun();
    const QImage step1 = h.viewer.pictureImage();
    h.openInput(h.dir.write("bad.dat", inputCutInLastElement()));
    ASSERT_EQ(h.host.messages.back().second, msg::ReadingError);
    EXPECT_TRUE(allEnabled(h.viewer.controls()));
    // Step number and box are still those of the run, not of the input file that failed.
    EXPECT_EQ(h.viewer.model().istep, 1);
    EXPECT_DOUBLE_EQ(h.viewer.model().ymax, 6.0);
    EXPECT_TRUE(samePicture(h.viewer.pictureImage(), step1));
    // Stepping on shows that the run's file is still open at its old position: the next step read
    // is 2, with its own coordinates.
    h.viewer.stepByStep();
    EXPECT_EQ(h.viewer.controls().Label3, "2");
    EXPECT_DOUBLE_EQ(h.viewer.model().ye[3], 4.8);
}

TEST(ViewerOpenInput, CancelledDialogReadsNothing)
{
    ViewerHarness h;
    // The subfolder makes the working directory differ from the start folder, so the last check
    // can tell a kept directory from one that was reset.
    const std::string path = h.dir.write("sub/input.dat", inputExample());
    h.openInput(path);
    const long long draws = h.viewer.drawCount();
    const std::size_t from = h.messageCount();
    h.host.cancelFileDialog();
    h.viewer.openInputFile();
    EXPECT_EQ(h.messagesSince(from),
              (Texts{std::string(msg::SelectInput), std::string(msg::NothingOpened)}));
    // The draw count catches a needless redraw, which would give the same picture and go unseen in
    // a comparison of images.
    EXPECT_EQ(h.viewer.drawCount(), draws);
    EXPECT_EQ(h.viewer.controls().Label2, path);
    EXPECT_EQ(h.viewer.workingDirectory(), h.dir.path() + "/sub");
}

// ---- Open Output.dat --------------------------------------------------------------------

TEST(ViewerOpenOutput, TwoStepExampleShowsItsFirstStep)
{
    ViewerHarness h;
    const std::string path = h.dir.write("output.dat", twoStepOutput());
    h.openOutput(path);

    // Opening an output file logs no mode line; only an input file does.
    EXPECT_EQ(h.messagesSince(1),
              (Texts{std::string(msg::SelectOutput), std::string(msg::InitialDrawComplete)}));
    EXPECT_EQ(h.host.beeps, 0);
    ASSERT_EQ(h.host.fileRequests.size(), 1u);
    EXPECT_EQ(h.host.fileRequests[0].filter, msg::OutputFilter);
    EXPECT_EQ(h.host.fileRequests[0].filterIndex, 2);

    const ParticleModel& m = h.viewer.model();
    EXPECT_EQ(m.ngrain, 3);
    EXPECT_EQ(m.nel1, 3);
    EXPECT_EQ(m.nel2, 0);
    EXPECT_EQ(m.nel3, 1);
    EXPECT_EQ(m.nelem, 4);
    EXPECT_DOUBLE_EQ(m.xe[4], 5.0);
    EXPECT_DOUBLE_EQ(m.ye[4], 0.0);
    EXPECT_DOUBLE_EQ(m.rad[4], 5.0);
    // Because the first step is numbered 1, the box comes from the elements and not from the
    // file's header. Element 4, centred at (5, 0) with radius 5, gives x from 0 to 10 and the
    // lower y limit of -5.
    EXPECT_DOUBLE_EQ(m.xmin, 0.0);
    EXPECT_DOUBLE_EQ(m.xmax, 10.0);
    EXPECT_DOUBLE_EQ(m.ymin, -5.0);
    EXPECT_DOUBLE_EQ(m.ymax, 6.0);
    EXPECT_DOUBLE_EQ(m.avrad, 1.75);
    for (int g = 1; g <= 3; ++g)
        EXPECT_EQ(m.ielong[g], 0) << "grain " << g;
    EXPECT_EQ(m.istep, 1);

    const Controls& c = h.viewer.controls();
    EXPECT_EQ(c.Label3, "1");
    EXPECT_EQ(c.Label2, path);
    EXPECT_EQ(c.contactOption, 1);
    EXPECT_TRUE(allEnabled(c));
    EXPECT_EQ(h.viewer.viewWindow(), fittedWindow(h.viewer, 0, 10, -5, 6));
    EXPECT_TRUE(h.viewer.outputOpen());
}

TEST(ViewerOpenOutput, CaseSuffixComesFromTheNameAfterTheLastSeparator)
{
    // The expected suffixes fit one rule: leave out the first four and the last four characters of
    // the file name. So out-12.dat gives 12, output.dat gives ut, and out1.dat, with eight
    // characters, gives an empty suffix, which is still accepted.
    struct Case {
        std::string file; // written under the temp folder, chosen by its full path
        std::string filepart, filenoc;
    };
    const Case cases[] = {
        {"output.dat", "output.dat", "ut"},
        {"x/out-12.dat", "out-12.dat", "12"},
        // A Windows path: on this system the backslashes are part of one file name.
        {"C:\\runs\\out-12.dat", "out-12.dat", "12"},
        {"out1.dat", "out1.dat", ""},
        // Characters, not bytes: each of these kana is three bytes in UTF-8.
        {"out-\u3042\u3044.dat", "out-\u3042\u3044.dat", "\u3042\u3044"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ViewerHarness h;
        // The harness gets the full path, so the viewer has to separate folder and name itself
        // before it takes the suffix.
        h.openOutput(h.dir.write(c.file, twoStepOutput()));
        EXPECT_EQ(h.host.messages.back().second, msg::InitialDrawComplete);
        EXPECT_EQ(h.viewer.filepart(), c.filepart);
        EXPECT_EQ(h.viewer.filenoc(), c.filenoc);
        EXPECT_TRUE(allEnabled(h.viewer.controls()));
    }
}

// The suffix rule takes eight characters off the name. With seven the length would be -1, so the
// opening fails even though the content is a valid run.
TEST(ViewerOpenOutput, NameOfSevenCharactersIsAReadingError)
{
    ViewerHarness h;
    const std::string path = h.dir.write("out.dat", twoStepOutput());
    h.openOutput(path);
    EXPECT_EQ(h.messagesSince(1),
              (Texts{std::string(msg::SelectOutput), std::string(msg::ReadingError)}));
    EXPECT_EQ(h.host.beeps, 1);
    EXPECT_EQ(h.viewer.ierr(), 0);
    // Nothing was open before, and nothing is open after.
    EXPECT_FALSE(h.viewer.outputOpen());
    EXPECT_EQ(h.viewer.controls().Label3, "");
    // The label stays empty because it names the run that is open, and there is none.
    EXPECT_EQ(h.viewer.controls().Label2, "");
    EXPECT_FALSE(h.viewer.controls().Command11);
}

TEST(ViewerOpenOutput, FileEndingBeforeItsFirstStepIsComplete)
{
    const std::string oneStep = stepOutput(1);
    const std::string cases[] = {
        outputHeader(),                                    // ends after its header
        oneStep.substr(0, oneStep.rfind("3 1.0")),         // ends inside the first record
        outputHeader() + "1\n1 0 2\n1 0.5 2.0 2.0 zero\n", // an item that is not a number
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        ViewerHarness h;
        // An input file is opened first so that the failed output has a model, a picture and
        // enabled controls to leave untouched.
        h.openInput(h.dir.write("input.dat", inputExample()));
        const QImage before = h.viewer.pictureImage();
        const std::size_t from = h.messageCount();
        h.openOutput(h.dir.write("out-1.dat", text));
        EXPECT_EQ(h.messagesSince(from),
                  (Texts{std::string(msg::SelectOutput), std::string(msg::ReadingError)}));
        EXPECT_EQ(h.host.beeps, 1);
        EXPECT_EQ(h.viewer.ierr(), 0);
        // The window stays as the input file left it: view group only.
        EXPECT_TRUE(h.viewer.controls().Command3);
        EXPECT_FALSE(h.viewer.controls().Command11);
        EXPECT_FALSE(h.viewer.controls().m3);
        // These are the input file's values: nothing taken from the output file before the error
        // may reach the model.
        EXPECT_EQ(h.viewer.model().nelem, 4);
        EXPECT_DOUBLE_EQ(h.viewer.model().ymax, 8.0);
        EXPECT_TRUE(samePicture(h.viewer.pictureImage(), before));
    }
}

TEST(ViewerOpenOutput, FirstStepNumberedOtherThanOneKeepsTheHeadersBox)
{
    for (bool inputFirst : {false, true}) {
        SCOPED_TRACE(inputFirst ? "after an input file" : "at start");
        ViewerHarness h;
        if (inputFirst)
            h.openInput(h.dir.write("input.dat", inputExample()));
        // Two steps, the first of them numbered 5.
        h.openOutput(h.dir.write("out-5.dat", stepOutput(StepFileOptions{2, 5})));
        const ParticleModel& m = h.viewer.model();
        EXPECT_EQ(h.host.messages.back().second, msg::InitialDrawComplete);
        EXPECT_EQ(h.viewer.controls().Label3, "5");
        // The header's box replaces the one from the input file, whose lower y limit was -5.
        // Without a step 1 no box is worked out from the elements.
        EXPECT_DOUBLE_EQ(m.xmin, 0.0);
        EXPECT_DOUBLE_EQ(m.xmax, 10.0);
        EXPECT_DOUBLE_EQ(m.ymin, 0.0);
        EXPECT_DOUBLE_EQ(m.ymax, 8.0);
        // The element counts are only set with step 1, so here they stay as the model had them: 3
        // and 4 after the input file, 0 in a new viewer.
        EXPECT_EQ(m.nel1, inputFirst ? 3 : 0);
        EXPECT_EQ(m.nelem, inputFirst ? 4 : 0);
        EXPECT_EQ(h.viewer.viewWindow(), fittedWindow(h.viewer, 0, 10, 0, 8));
    }
}

TEST(ViewerOpenOutput, StepByStepShowsStepTwoAndKeepsExtentAndCounts)
{
    ViewerHarness h;
    h.openTwoStepRun();
    const ViewWindow window = h.viewer.viewWindow();
    const QImage step1 = h.viewer.pictureImage();
    h.viewer.stepByStep();

    const ParticleModel& m = h.viewer.model();
    EXPECT_EQ(h.viewer.controls().Label3, "2");
    EXPECT_EQ(m.istep, 2);
    // Grain 1 has moved from 2.0 to 1.9, but the box and the window stay those of step 1. The view
    // therefore holds still while the grains move.
    EXPECT_DOUBLE_EQ(m.ye[1], 1.9);
    EXPECT_DOUBLE_EQ(m.ang[3], 0.6);
    EXPECT_DOUBLE_EQ(m.ymax, 6.0);
    EXPECT_DOUBLE_EQ(m.ymin, -5.0);
    EXPECT_EQ(m.nel1, 3);
    EXPECT_EQ(m.nelem, 4);
    EXPECT_EQ(h.viewer.viewWindow(), window);
    EXPECT_FALSE(samePicture(h.viewer.pictureImage(), step1));
}

TEST(ViewerOpenOutput, RewindAfterAFailedOpenRewindsTheRunThatStands)
{
    ViewerHarness h;
    h.openTwoStepRun();
    h.viewer.stepByStep();
    // A copy of the label taken before the failed opening, to compare with afterwards.
    const std::string run = h.viewer.controls().Label2;

    // A header without any step: the file opens and its box is read, then the first step fails.
    const std::string failed = h.dir.write("out-9.dat", outputHeader());
    h.openOutput(failed);
    ASSERT_EQ(h.host.messages.back().second, msg::ReadingError);
    EXPECT_TRUE(allEnabled(h.viewer.controls()));
    EXPECT_EQ(h.viewer.controls().Label3, "2");
    // The label, as every command, names the run that stands, not the file that failed.
    EXPECT_EQ(h.viewer.controls().Label2, run);
    // The name last chosen in the dialog is kept apart from the name of the open run. A rewind
    // must use the run's name; with this one it would reopen the file that just failed.
    EXPECT_EQ(h.viewer.dialogFileName(), failed);
    // The failed header's box did not stay in the model.
    EXPECT_DOUBLE_EQ(h.viewer.model().ymax, 6.0);
    EXPECT_DOUBLE_EQ(h.viewer.model().ymin, -5.0);

    // The failed opening has already beeped, so the rewind is measured against the count reached
    // here.
    const int beeps = h.host.beeps;
    const std::size_t from = h.messageCount();
    h.viewer.reset();
    EXPECT_EQ(h.messagesSince(from), (Texts{std::string(msg::InitialDrawComplete)}));
    EXPECT_EQ(h.host.beeps, beeps);
    EXPECT_EQ(h.viewer.model().istep, 1);
    // Grain 1 is at 2.0 in step 1 and at 1.9 in step 2, so this shows that the first step was
    // really read again, not just the label changed.
    EXPECT_DOUBLE_EQ(h.viewer.model().ye[1], 2.0);
    EXPECT_EQ(h.viewer.controls().Label3, "1");
}

TEST(ViewerOpenOutput, CancelledDialogLeavesTheRunWhereItStands)
{
    ViewerHarness h;
    h.openTwoStepRun();
    // Moving to step 2 first makes an unwanted reopening visible, since that would bring the label
    // back to 1.
    h.viewer.stepByStep();
    ASSERT_EQ(h.viewer.controls().Label3, "2");
    const std::size_t from = h.messageCount();
    h.host.cancelFileDialog();
    h.viewer.openOutputFile();
    EXPECT_EQ(h.messagesSince(from),
              (Texts{std::string(msg::SelectOutput), std::string(msg::NothingOpened)}));
    EXPECT_EQ(h.viewer.controls().Label3, "2");
    EXPECT_EQ(h.viewer.filepart(), "output.dat");
}

TEST(ViewerOpenOutput, OpeningAlwaysStartsWithoutContacts)
{
    ViewerHarness h;
    h.openTwoStepRun();
    // Contacts are switched on first, so that a setting carried over into the next opening would
    // show.
    h.viewer.option2Click();
    ASSERT_EQ(h.viewer.controls().contactOption, 2);
    const std::size_t from = h.messageCount();
    // The same file is opened again, so its contact files are present and the return to option 1
    // cannot be the fallback for a missing one.
    h.openOutput(h.dir.file("output.dat"));
    EXPECT_EQ(h.viewer.controls().contactOption, 1);
    // No averages line: the new first step is read without contacts.
    EXPECT_EQ(h.messagesSince(from),
              (Texts{std::string(msg::SelectOutput), std::string(msg::InitialDrawComplete)}));
}

} // namespace
} // namespace granoscope::testing
