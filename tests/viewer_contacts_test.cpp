// SPDX-License-Identifier: MIT
// Contact display: the contact options, the contact files of a run, their
// statistics and strong-contact marks, the ratio button and the fallbacks.

#include "viewer_test_support.h"

#include "contacts/contact_reader.h"
#include "viewer/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace granoscope::testing {
namespace {

using Texts = std::vector<std::string>;

// Contact lines are found in a picture by counting its pixels of this colour. Pictures drawn with
// contacts off are expected to hold none at all.
constexpr unsigned LightRed = 0xff0000;

// Collects isel for elements 1 to 4, which is -1 where a strong contact touches the element and 0
// elsewhere. Elements count from 1, so entry 0 of the result belongs to element 1.
std::vector<int> marks(const Viewer& v)
{
    std::vector<int> m;
    for (int e = 1; e <= 4; ++e)
        m.push_back(v.contacts().isel[e]);
    return m;
}

// Choosing option 3 reads step 1 and takes its mean force as both avfn and avfn0. Elements 1 and 2
// are marked because their contact exceeds the threshold, ratio 1 x mean 2.5. A contact of exactly
// 2.5 would not.
TEST(ViewerContacts, GrainSelectReadsTheFirstStepsStatisticsAndMarks)
{
    ViewerHarness h;
    h.openTwoStepRun();
    // Counted after the run is opened, so the messages of opening stay out of the comparison.
    std::size_t from = h.messageCount();
    h.viewer.option3Click();

    EXPECT_EQ(h.messagesSince(from),
              (Texts{msg::averages("2.5", "0.25"), std::string(msg::InitialDrawComplete)}));
    // A reference to the viewer's live state, not a copy: the checks after stepByStep() read step
    // 2's values through it.
    const ContactState& c = h.viewer.contacts();
    EXPECT_EQ(c.contfile, "cont.dat");
    EXPECT_EQ(c.cont2file, "cont2.dat");
    EXPECT_EQ(c.ncont, 3);
    EXPECT_DOUBLE_EQ(c.avfn, 2.5);
    EXPECT_DOUBLE_EQ(c.avfn0, 2.5);
    EXPECT_DOUBLE_EQ(c.avrot, 0.25);
    EXPECT_EQ(marks(h.viewer), (std::vector<int>{-1, -1, 0, 0}));
    EXPECT_EQ(h.viewer.controls().contactOption, 3);
    EXPECT_EQ(h.viewer.controls().Label3, "1");

    // Step 2 has its own averages, while avfn0 keeps the 2.5 of step 1. The initial-draw message
    // belongs to the first step and must not appear again.
    from = h.messageCount();
    h.viewer.stepByStep();
    EXPECT_EQ(h.messagesSince(from), (Texts{msg::averages("3", "0")}));
    EXPECT_DOUBLE_EQ(c.avfn, 3.0);
    EXPECT_DOUBLE_EQ(c.avrot, 0.0);
    EXPECT_DOUBLE_EQ(c.avfn0, 2.5);
    EXPECT_EQ(marks(h.viewer), (std::vector<int>{0, 0, 0, 0})); // 3 is not greater than 1 x 3
    EXPECT_EQ(h.viewer.controls().Label3, "2");
}

// The step number in cont2.dat must equal the one in the output file. If it differs, the viewer
// reports it and switches to option 1 before it touches cont.dat, so the contact values in memory
// stay those of the step before.
TEST(ViewerContacts, StepMismatchFallsBackToNoWithoutReadingRecords)
{
    struct Case {
        const char* how;
        std::string output, cont2, cont;
        bool byTick;
        std::string label3; // what the step label shows afterwards
    };
    // In the two cases that start at 7, a wrongly read second record would show at once: yc[1]
    // would go from 2.0 to 9.9 and the mean force from 7 to 8. They also show that the numbers
    // themselves are compared and not the position in the file, as the run does not start at 1.
    const Case cases[] = {
        {"wrong number, step by step", twoStepOutput(), "1 2 1\n9 1 0\n",
         twoStepCont() + "1 2 9.9 9.9 0.0 -8.0 0\n", false, "2"},
        // Output steps 7 and 8; the step file repeats 7.
        {"7 against 8, step by step", stepOutput(StepFileOptions{2, 7}), "7 1 0\n7 1 0\n",
         "1 2 2.5 2.0 0.0 -7 0\n1 2 9.9 9.9 0.0 -8 0\n", false, "8"},
        // A tick ends at once: its step is not shown.
        {"7 against 8, timer tick", stepOutput(StepFileOptions{2, 7}), "7 1 0\n7 1 0\n",
         "1 2 2.5 2.0 0.0 -7 0\n1 2 9.9 9.9 0.0 -8 0\n", true, "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        ViewerHarness h;
        h.dir.write("cont.dat", c.cont);
        h.dir.write("cont2.dat", c.cont2);
        h.openOutput(h.dir.write("output.dat", c.output));
        h.viewer.option2Click();
        ASSERT_EQ(h.viewer.controls().contactOption, 2);
        const double avfn = h.viewer.contacts().avfn;
        const double y1 = h.viewer.contacts().yc[1];

        const std::size_t from = h.messageCount();
        if (c.byTick) {
            h.viewer.start();
            h.viewer.tick();
        } else {
            h.viewer.stepByStep();
        }
        // Only the last message is compared, so this check does not depend on what the step logs
        // before it.
        EXPECT_EQ(h.messagesSince(from).back(), std::string(msg::ContactMismatch));
        EXPECT_EQ(h.viewer.controls().contactOption, 1);
        EXPECT_EQ(h.viewer.contacts().yc[1], y1); // the record file was not read
        EXPECT_NE(h.viewer.contacts().yc[1], 9.9);
        EXPECT_EQ(h.viewer.contacts().avfn, avfn);
        EXPECT_EQ(h.viewer.controls().Label3, c.label3);
        // The mismatch ends the tick but not the playback: ianim stays 1, and later ticks go on
        // without contacts. The step-by-step cases never started playback.
        EXPECT_EQ(h.viewer.playback().ianim, c.byTick ? 1 : 0);
        // Option 2 had drawn lines for the first step. They must be gone even after the tick,
        // where the label still shows that same step.
        EXPECT_EQ(countColour(h.viewer.pictureImage(), LightRed), 0);
    }
}

// With no contacts there is nothing to divide by, so the averages are set to 0 and no averages
// line is logged. The message of the initial draw still comes.
TEST(ViewerContacts, StepWithoutContactsLogsNothing)
{
    ViewerHarness h;
    h.dir.write("cont2.dat", "1 0 0\n2 1 0\n");
    h.dir.write("cont.dat", "1 2 2.5 1.9 0.0 -3.0 0\n");
    h.openOutput(h.dir.write("output.dat", twoStepOutput()));
    std::size_t from = h.messageCount();
    h.viewer.option3Click();
    EXPECT_EQ(h.messagesSince(from), (Texts{std::string(msg::InitialDrawComplete)}));
    EXPECT_EQ(h.viewer.contacts().ncont, 0);
    EXPECT_EQ(h.viewer.contacts().avfn, 0.0);
    EXPECT_EQ(h.viewer.contacts().avrot, 0.0);
    EXPECT_EQ(h.viewer.contacts().avfn0, 0.0);
    EXPECT_EQ(marks(h.viewer), (std::vector<int>{0, 0, 0, 0}));

    // Step 1 announced no contacts and so took no record from cont.dat. The file's only record is
    // therefore still there for step 2, giving the mean 3.
    from = h.messageCount();
    h.viewer.stepByStep();
    EXPECT_EQ(h.messagesSince(from), (Texts{msg::averages("3", "0")}));
    EXPECT_EQ(h.viewer.contacts().avfn0, 0.0); // set only by a step numbered 1
}

TEST(ViewerContacts, StrongMeansStrictlyAboveRatioTimesTheMean)
{
    struct Case {
        std::string answer, label7;
        std::vector<int> marks;
    };
    // The values are chosen so that the limit is exact: 1.75, 2 and 3.5 have no rounding error in
    // binary, so equality is really tested. With 1.7 the threshold is 3.4, and 3.5 lies above it.
    const Case cases[] = {
        {"1.75", "1.75", {0, 0, 0, 0}}, // 3.5 is not greater than 1.75 x 2
        {"1.7", "1.7", {-1, -1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        ViewerHarness h;
        // Step 1: forces 3.5 (elements 1, 2) and 0.5 (3, 4): mean 2.
        h.dir.write("cont2.dat", "1 2 0\n2 1 0\n");
        h.dir.write("cont.dat", "1 2 2.5 2.0 0.0 -3.5 0\n3 -4 6.0 3.0 1.5 -0.5 0\n"
                                "1 2 2.5 1.9 0.0 -3.0 0\n");
        h.openOutput(h.dir.write("output.dat", twoStepOutput()));
        h.viewer.option3Click();
        ASSERT_DOUBLE_EQ(h.viewer.contacts().avfn, 2.0);
        ASSERT_DOUBLE_EQ(h.viewer.contacts().fn[1], 3.5);
        ASSERT_EQ(marks(h.viewer), (std::vector<int>{-1, -1, 0, 0})); // ratio 1 at first

        // The answer has to be given before the click, because ratioButton() asks the host for it
        // while it runs.
        h.host.answer(c.answer);
        const long long draws = h.viewer.drawCount();
        h.viewer.ratioButton();
        EXPECT_EQ(h.host.prompts.back(), msg::RatioPrompt);
        EXPECT_EQ(h.viewer.controls().Label7, c.label7);
        EXPECT_EQ(marks(h.viewer), c.marks);
        EXPECT_EQ(h.viewer.drawCount(), draws + 1);
        EXPECT_EQ(h.viewer.controls().Label3, "1"); // the step in memory, nothing reread
    }
}

// With contacts off, an accepted ratio is stored, shown in Label7 and redrawn once, but the marks
// are not worked out again. The answer 2 would otherwise clear them, as its threshold 2 x 2.5 = 5
// is above every force of step 1.
TEST(ViewerContacts, RatioAnswersAndTheLabel)
{
    ViewerHarness h;
    h.openTwoStepRun();
    h.viewer.option3Click();
    h.viewer.option1Click(); // "no": marks stay as they are
    ASSERT_EQ(marks(h.viewer), (std::vector<int>{-1, -1, 0, 0}));

    struct Step {
        std::string answer;
        float ratio;
        std::string label7;
        bool redraw;
    };
    // The order of the rows matters: each answer that is not accepted must leave the 1.5 of the
    // second row in place. The rows 10000 and 10001 lie on either side of the upper limit, which
    // is itself allowed.
    const Step steps[] = {
        {"2", 2.0f, "2", true},
        {"1.5", 1.5f, "1.5", true},
        {"", 1.5f, "1.5", false},     // cancelled
        {"abc", 1.5f, "1.5", false},  // not a number
        {"1e40", 1.5f, "1.5", false}, // no single-precision number
        // Refused with a message: the lines would turn their colours around,
        // or be wider than any picture.
        {"0", 1.5f, "1.5", false},
        {"-2", 1.5f, "1.5", false},
        {"10001", 1.5f, "1.5", false},
        {"1e6", 1.5f, "1.5", false},
        {"10000", 10000.0f, "10000", true},
        {"0.25", 0.25f, "0.25", true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.answer);
        h.host.answer(s.answer);
        const long long draws = h.viewer.drawCount();
        const float before = h.viewer.contacts().ratio;
        const std::size_t from = h.messageCount();
        h.viewer.ratioButton();
        // Tells the two kinds of rejected answer apart. An empty, non-numeric or unrepresentable
        // answer is dropped silently; a number out of range is answered with a message. A new
        // silent row must be added to this condition as well.
        const bool refused = !s.answer.empty() && s.answer != "abc" && s.answer != "1e40" &&
                             s.ratio == before && !s.redraw;
        EXPECT_EQ(h.messagesSince(from),
                  refused ? Texts{msg::ratioRefused("1.5", Viewer::MaxRatio)} : Texts{});
        EXPECT_EQ(h.viewer.contacts().ratio, s.ratio);
        EXPECT_EQ(h.viewer.controls().Label7, s.label7);
        EXPECT_EQ(h.viewer.drawCount(), draws + (s.redraw ? 1 : 0));
        EXPECT_EQ(marks(h.viewer), (std::vector<int>{-1, -1, 0, 0}));
    }
}

TEST(ViewerContacts, ContactFileNamesFollowTheOutputFileName)
{
    struct Case {
        std::string output, contfile, cont2file;
    };
    // The name output.dat, in lower case only, gives the fixed pair. In other names the first four
    // characters are replaced by cnt- or cn2-: Output.dat loses "Outp" and becomes cnt-ut.dat,
    // out-12.dat loses "out-" and becomes cnt-12.dat.
    const Case cases[] = {
        {"output.dat", "cont.dat", "cont2.dat"},
        {"Output.dat", "cnt-ut.dat", "cn2-ut.dat"},
        {"runs/out-12.dat", "cnt-12.dat", "cn2-12.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        ViewerHarness h;
        // The contact files are looked for beside the output file, while contfile and cont2file
        // hold the bare names without the folder.
        const std::string folder = c.output.find('/') == std::string::npos ? "" : "runs/";
        h.dir.write(folder + c.contfile, twoStepCont());
        h.dir.write(folder + c.cont2file, twoStepCont2());
        h.openOutput(h.dir.write(c.output, twoStepOutput()));
        const std::size_t from = h.messageCount();
        h.viewer.option2Click();
        EXPECT_EQ(h.viewer.contacts().contfile, c.contfile);
        EXPECT_EQ(h.viewer.contacts().cont2file, c.cont2file);
        EXPECT_EQ(h.messagesSince(from),
                  (Texts{msg::averages("2.5", "0.25"), std::string(msg::InitialDrawComplete)}));
        EXPECT_EQ(h.viewer.controls().contactOption, 2);
        EXPECT_EQ(h.host.beeps, 0);
    }
}

TEST(ViewerContacts, MissingContactFileFallsBackToNo)
{
    for (const std::string missing : {"cont.dat", "cont2.dat"}) {
        SCOPED_TRACE(missing);
        ViewerHarness h;
        h.openTwoStepRun();
        // Removed after the run is open and before option 2 is chosen, since it is that choice
        // which opens the contact files. Either file alone is enough to make it fail.
        std::filesystem::remove(h.dir.file(missing));
        // Moves off step 1, so that a fallback which rewound the run would show in the label and
        // the picture.
        h.viewer.stepByStep();
        const QImage step2 = h.viewer.pictureImage();
        const std::size_t from = h.messageCount();
        h.viewer.option2Click();
        EXPECT_EQ(h.messagesSince(from), (Texts{msg::contactCannotBeOpened(h.dir.file(missing))}));
        EXPECT_EQ(h.host.beeps, 1);
        EXPECT_EQ(h.viewer.controls().contactOption, 1);
        EXPECT_EQ(h.viewer.controls().Label3, "2");
        EXPECT_TRUE(samePicture(h.viewer.pictureImage(), step2));
        // Still usable: the step after is read without contacts.
        h.viewer.reset();
        EXPECT_EQ(h.host.messages.back().second, msg::InitialDrawComplete);
    }
}

TEST(ViewerContacts, NoKeepsTheStepAndDrawLinesGoesBackToTheFirst)
{
    ViewerHarness h;
    h.openTwoStepRun();
    const QImage step1Plain = h.viewer.pictureImage();
    h.viewer.stepByStep();
    const QImage step2Plain = h.viewer.pictureImage();
    h.viewer.reset();

    h.viewer.option2Click();
    const QImage step1Lines = h.viewer.pictureImage();
    EXPECT_GT(countColour(step1Lines, LightRed), 0);
    EXPECT_EQ(countColour(step1Plain, LightRed), 0);
    h.viewer.stepByStep();
    ASSERT_EQ(h.viewer.controls().Label3, "2");
    EXPECT_GT(countColour(h.viewer.pictureImage(), LightRed), 0);

    std::size_t from = h.messageCount();
    // Option 1 redraws the step in memory: nothing is reread, hence no message and no change of
    // step.
    h.viewer.option1Click();
    EXPECT_EQ(h.messageCount(), from);
    EXPECT_EQ(h.viewer.controls().Label3, "2");
    EXPECT_EQ(h.viewer.model().istep, 2);
    EXPECT_TRUE(samePicture(h.viewer.pictureImage(), step2Plain));

    from = h.messageCount();
    // Option 2 reads the run again from its first step, even though step 2 was on show, and logs
    // that step's averages anew.
    h.viewer.option2Click();
    EXPECT_EQ(h.messagesSince(from),
              (Texts{msg::averages("2.5", "0.25"), std::string(msg::InitialDrawComplete)}));
    EXPECT_EQ(h.viewer.controls().Label3, "1");
    EXPECT_TRUE(samePicture(h.viewer.pictureImage(), step1Lines));
}

// Output and contact files must be rewound together. If the contact files stayed behind step 2,
// the reads after the reset would no longer match the output's steps, and option 2 would not
// survive.
TEST(ViewerContacts, ResetRewindsTheContactFilesToo)
{
    ViewerHarness h;
    h.openTwoStepRun();
    h.viewer.option2Click();
    h.viewer.stepByStep();
    std::size_t from = h.messageCount();
    h.viewer.reset();
    EXPECT_EQ(h.messagesSince(from),
              (Texts{msg::averages("2.5", "0.25"), std::string(msg::InitialDrawComplete)}));
    from = h.messageCount();
    h.viewer.stepByStep();
    EXPECT_EQ(h.messagesSince(from), (Texts{msg::averages("3", "0")}));
    EXPECT_EQ(h.viewer.controls().contactOption, 2);
}

TEST(ViewerContacts, BrokenContactRecordStopsWithAClearMessage)
{
    ViewerHarness h;
    const std::string cont = twoStepCont();
    // The cut relies on the record's exact text. If twoStepCont() changed and rfind() found
    // nothing, the whole file would be written and step 2 would read normally.
    h.dir.write("cont.dat", cont.substr(0, cont.rfind("1 2 2.5 1.9"))); // step 2's record missing
    h.dir.write("cont2.dat", twoStepCont2());
    h.openOutput(h.dir.write("output.dat", twoStepOutput()));
    h.viewer.option2Click();
    const QImage step1 = h.viewer.pictureImage();
    const std::size_t from = h.messageCount();
    h.viewer.stepByStep();
    EXPECT_EQ(h.messagesSince(from), (Texts{msg::readingErrorAfterStep("cont.dat", 1)}));
    EXPECT_EQ(h.host.beeps, 1);
    EXPECT_EQ(h.viewer.controls().Label3, "1");
    EXPECT_EQ(h.viewer.model().istep, 1);
    // A step replaces the one in memory only when all of it could be read. Step 2 of the output
    // file is intact here, yet istep, the averages and the picture all stay at step 1.
    EXPECT_DOUBLE_EQ(h.viewer.contacts().avfn, 2.5); // the step shown, not a mixture
    EXPECT_EQ(h.viewer.contacts().ncont, 3);
    EXPECT_TRUE(samePicture(h.viewer.pictureImage(), step1));
}

// In this run the mean force equals the step number, so the log shows which steps were read.
TEST(ViewerContacts, PlaybackLogsTheAveragesOfSkippedStepsToo)
{
    ViewerHarness h;
    h.dir.write("cnt-5.dat", stepCont(5));
    h.dir.write("cn2-5.dat", stepCont2(5));
    h.openOutput(h.dir.write("out-5.dat", stepOutput(5)));
    h.viewer.option2Click();
    EXPECT_DOUBLE_EQ(h.viewer.contacts().avfn0, 1.0);
    // Two clicks raise the stride from 1 to 3, so one tick goes from step 1 to step 4. Steps 2 and
    // 3 are not shown, but their contacts are read and logged in order.
    h.viewer.nskipUp();
    h.viewer.nskipUp();
    h.viewer.start();
    const std::size_t from = h.messageCount();
    h.viewer.tick();
    EXPECT_EQ(h.messagesSince(from),
              (Texts{msg::averages("2", "0"), msg::averages("3", "0"), msg::averages("4", "0")}));
    EXPECT_EQ(h.viewer.controls().Label3, "4");
    EXPECT_DOUBLE_EQ(h.viewer.contacts().avfn0, 1.0);
}

} // namespace
} // namespace granoscope::testing
