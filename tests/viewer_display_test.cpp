// SPDX-License-Identifier: MIT
// The view buttons (zoom, pan, original size) and the display options of the
// View menu and the colour button.

#include "viewer_test_support.h"

#include "contacts/contact_reader.h"
#include "viewer/messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace granoscope::testing {
namespace {

using Texts = std::vector<std::string>;
using Command = void (Viewer::*)();

// 0xff is 255, 0xe6 is 230 and 0x80 is 128. The colour test counts pixels of this value to tell
// whether grains are filled.
constexpr unsigned GrainFill = 0xffe680; // RGB(255, 230, 128)

// Compares the four numbers with one absolute tolerance. The checks are non-fatal, so a window
// that is off in several numbers reports each of them.
void expectNear(const ViewWindow& a, const ViewWindow& b, float tol)
{
    EXPECT_NEAR(a.left, b.left, tol);
    EXPECT_NEAR(a.top, b.top, tol);
    EXPECT_NEAR(a.width, b.width, tol);
    EXPECT_NEAR(a.height, b.height, tol);
}

// ---- view buttons ---------------------------------------------------------------------

TEST(ViewerViewButtons, EachButtonMovesTheWindowRedrawsAndLogs)
{
    struct Case {
        std::string_view text;
        Command press;
        // Expected change, in units of the window's own width and height.
        double dLeft, dTop, scale;
    };
    // Zooming keeps the centre. Zoom in leaves 1/1.5 = 2/3 of the width, so the third that goes is
    // split into 1/6 on each side; zoom out adds a half, a quarter on each side. Panning shifts by
    // an eighth and keeps the size.
    const Case cases[] = {
        {msg::ZoomIn, &Viewer::zoomIn, 1.0 / 6, 1.0 / 6, 1 / 1.5},
        {msg::ZoomOut, &Viewer::zoomOut, -0.25, -0.25, 1.5},
        {msg::Up, &Viewer::panUp, 0, -0.125, 1},
        {msg::Down, &Viewer::panDown, 0, 0.125, 1},
        {msg::Left, &Viewer::panLeft, -0.125, 0, 1},
        {msg::Right, &Viewer::panRight, 0.125, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh viewer for each button, so that no case starts from a window moved by the one
        // before.
        ViewerHarness h;
        h.openTwoStepRun();
        const ViewWindow w = h.viewer.viewWindow();
        const QImage before = h.viewer.pictureImage();
        const std::size_t from = h.messageCount();
        const long long draws = h.viewer.drawCount();
        (h.viewer.*c.press)();
        EXPECT_EQ(h.messagesSince(from), (Texts{std::string(c.text)}));
        // One press means one redraw; a second, redundant draw would fail here as well.
        EXPECT_EQ(h.viewer.drawCount(), draws + 1);
        EXPECT_FALSE(samePicture(h.viewer.pictureImage(), before));
        const ViewWindow n = h.viewer.viewWindow();
        // "up" moves the window towards larger y: with y growing upwards the
        // window's height is negative, so its top rises by an eighth of |height|.
        EXPECT_NEAR(n.left, w.left + c.dLeft * w.width, 1e-4);
        // With a height of -8, "up" gives -0.125 * -8 = +1, so the top rises by 1, and "down"
        // lowers it by 1.
        EXPECT_NEAR(n.top, w.top + c.dTop * w.height, 1e-4);
        EXPECT_NEAR(n.width, w.width * c.scale, 1e-4);
        EXPECT_NEAR(n.height, w.height * c.scale, 1e-4);
    }
}

TEST(ViewerViewButtons, OppositeButtonsUndoEachOther)
{
    // The zooms cancel although their offsets differ: zoom in moves left by w/6 and leaves 2w/3,
    // then zoom out moves it back by a quarter of 2w/3, which is w/6 again.
    const std::pair<Command, Command> pairs[] = {
        {&Viewer::zoomIn, &Viewer::zoomOut},
        {&Viewer::panUp, &Viewer::panDown},
        {&Viewer::panLeft, &Viewer::panRight},
    };
    for (const auto& [there, back] : pairs) {
        ViewerHarness h;
        h.openTwoStepRun();
        const ViewWindow w = h.viewer.viewWindow();
        (h.viewer.*there)();
        (h.viewer.*back)();
        // A tolerance is needed because 1/1.5 has no exact binary value, so the way back may
        // differ in the last digits.
        expectNear(h.viewer.viewWindow(), w, 1e-5f);
    }
}

TEST(ViewerViewButtons, OriginalSizeRestoresTheFittedWindow)
{
    ViewerHarness h;
    h.openTwoStepRun();
    const ViewWindow fitted = h.viewer.viewWindow();
    const QImage picture = h.viewer.pictureImage();
    // These moves do not cancel out: two zooms in against one out, and two pans with no return.
    // The window is therefore surely not the fitted one when originalSize is called.
    h.viewer.zoomIn();
    h.viewer.zoomIn();
    h.viewer.panLeft();
    h.viewer.panUp();
    h.viewer.zoomOut();
    const std::size_t from = h.messageCount();
    h.viewer.originalSize();
    EXPECT_EQ(h.messagesSince(from), (Texts{std::string(msg::OriginalSize)}));
    // Compared exactly, unlike the undo test: the fitted window itself has to return, with no
    // rounding left from the five moves.
    EXPECT_EQ(h.viewer.viewWindow(), fitted);
    EXPECT_TRUE(samePicture(h.viewer.pictureImage(), picture));
}

TEST(ViewerViewButtons, OriginalSizeWithoutExtentKeepsTheView)
{
    // A second record numbered 1 recomputes the extent: every element at one point.
    const std::string run = outputHeader() + stepRecord(1, 2.0, 0.0, 6.0, 5.0, 0.5) +
                            "1\n1 0 2\n1 0 5 5 0\n2 0 5 5 0\n2 0 1\n3 0 5 5 0\n3 0 1\n4 5 5 5 5\n";
    ViewerHarness h;
    h.openOutput(h.dir.write("out-0.dat", run));
    // Opening shows the first record; this step reads the second one, whose elements all lie at 5,
    // 5, and the extent shrinks to a point.
    h.viewer.stepByStep();
    ASSERT_EQ(h.viewer.model().xmin, h.viewer.model().xmax);
    ASSERT_EQ(h.viewer.model().ymin, h.viewer.model().ymax);
    // Zoomed first, so that the view to be kept is one that a refit or a reset would visibly
    // change.
    h.viewer.zoomIn();
    const ViewWindow w = h.viewer.viewWindow();
    const QImage picture = h.viewer.pictureImage();
    const long long draws = h.viewer.drawCount();
    const std::size_t from = h.messageCount();
    h.viewer.originalSize();
    EXPECT_EQ(h.messagesSince(from), (Texts{std::string(msg::NoExtent)}));
    EXPECT_EQ(h.viewer.viewWindow(), w);
    // With no extent to fit, the command logs its message and leaves the picture alone, without
    // even a redraw of the same view.
    EXPECT_EQ(h.viewer.drawCount(), draws);
    EXPECT_TRUE(samePicture(h.viewer.pictureImage(), picture));
    h.viewer.zoomOut(); // still usable
    EXPECT_EQ(h.host.messages.back().second, msg::ZoomOut);
}

// ---- exception list ---------------------------------------------------------------------

struct ExceptionCase {
    const char* what;
    // May hold more answers than the case uses. What is left over shows that the input really
    // ended; running out of answers acts as a cancel.
    std::vector<std::string> answers;
    std::vector<int> list;
    Texts log;
    // Includes the prompt that ends the input: two grains and a cancel make three prompts.
    int prompts;
};

TEST(ViewerException, AnswersBuildTheList)
{
    // Halves go to the even neighbour (2.5 to 2, 3.5 to 4), spaces around a number are accepted
    // and a grain may be listed twice. Zero and negative numbers are stored before they end the
    // input, while text and numbers above 50000 end it without being stored.
    const ExceptionCase cases[] = {
        {"two grains then cancel", {"12", "7"}, {12, 7}, {"ngexc=1,  12", "ngexc=2,  7"}, 3},
        {"halves to even",
         {"2.5", "3.5", " 4.4 "},
         {2, 4, 4},
         {"ngexc=1,  2", "ngexc=2,  4", "ngexc=3,  4"},
         4},
        {"zero is stored and ends the input", {"0", "5"}, {0}, {"ngexc=1,  0"}, 1},
        {"a negative number ends it too",
         {"9", "-3", "5"},
         {9, -3},
         {"ngexc=1,  9", "ngexc=2,  -3"},
         2},
        {"not a number ends it", {"8", "x", "5"}, {8}, {"ngexc=1,  8"}, 2},
        {"grain numbers up to 50000", {"50000", "50001", "5"}, {50000}, {"ngexc=1,  50000"}, 2},
    };
    for (const ExceptionCase& c : cases) {
        SCOPED_TRACE(c.what);
        ViewerHarness h;
        h.openTwoStepRun();
        for (const auto& a : c.answers)
            h.host.answer(a);
        const std::size_t from = h.messageCount();
        const long long draws = h.viewer.drawCount();
        h.viewer.viewException();
        EXPECT_EQ(h.viewer.exceptionList(), c.list);
        EXPECT_EQ(h.messagesSince(from), c.log);
        EXPECT_EQ(static_cast<int>(h.host.prompts.size()), c.prompts);
        for (const auto& p : h.host.prompts)
            EXPECT_EQ(p, msg::ExceptionPrompt);
        // The picture is redrawn once per command, not once per grain entered.
        EXPECT_EQ(h.viewer.drawCount(), draws + 1);
    }
}

TEST(ViewerException, SecondRunAppendsAndTheListHoldsTwenty)
{
    ViewerHarness h;
    h.openTwoStepRun();
    h.host.answer("12");
    h.viewer.viewException();
    h.host.answer("7");
    const std::size_t from = h.messageCount();
    h.viewer.viewException();
    // Numbering goes on from the grain already listed, so the first entry of the second command is
    // logged as number 2.
    EXPECT_EQ(h.messagesSince(from), (Texts{"ngexc=2,  7"}));
    EXPECT_EQ(h.viewer.exceptionList(), (std::vector<int>{12, 7}));

    // Eighteen numbers, 100 to 117, bring the list from 2 to its limit of 20.
    for (int g = 100; g < 118; ++g)
        h.host.answer(std::to_string(g));
    h.host.answer("200");
    // Must stay unread: the refusal of 200 ends the input, and this answer is the one still queued
    // at the end.
    h.host.answer("300");
    h.viewer.viewException();
    ASSERT_EQ(h.viewer.exceptionList().size(), 20u);
    EXPECT_EQ(h.viewer.exceptionList().back(), 117);
    EXPECT_EQ(h.host.messages.back().second, msg::exceptionListFull(20, 200));
    EXPECT_EQ(h.host.textAnswers.size(), 1u); // the input ended at the 21st answer
}

TEST(ViewerException, NormalAndCombinedEmptyTheList)
{
    const std::pair<const char*, Command> commands[] = {
        {"normal", &Viewer::viewNormal},
        {"combined", &Viewer::viewCombined},
    };
    for (const auto& [name, press] : commands) {
        // The second round presses a menu item that is already checked. It still has to empty the
        // list and redraw, so an early return for "no change" would break it.
        for (bool twice : {false, true}) {
            SCOPED_TRACE(std::string(name) + (twice ? " when already checked" : ""));
            ViewerHarness h;
            h.openTwoStepRun();
            if (twice)
                (h.viewer.*press)();
            h.host.answer("1");
            h.host.answer("2");
            h.viewer.viewException();
            // The list has to be filled first, or finding it empty after the press would show
            // nothing.
            ASSERT_EQ(h.viewer.exceptionList().size(), 2u);
            const long long draws = h.viewer.drawCount();
            (h.viewer.*press)();
            EXPECT_TRUE(h.viewer.exceptionList().empty());
            EXPECT_EQ(h.viewer.drawCount(), draws + 1);
            const bool normal = std::string(name) == "normal";
            EXPECT_EQ(h.viewer.controls().m411, normal);
            EXPECT_EQ(h.viewer.controls().m412, !normal);
        }
    }
}

TEST(ViewerException, ListReversesTheViewOfItsGrains)
{
    ViewerHarness h;
    h.openTwoStepRun();
    const QImage combined = h.viewer.pictureImage();
    h.viewer.viewNormal();
    const QImage normal = h.viewer.pictureImage();
    // If both views looked alike, the final comparison would pass whatever the list did.
    EXPECT_FALSE(samePicture(combined, normal));
    // Both disc grains on the list in normal view: drawn as in combined view.
    h.host.answer("1");
    h.host.answer("2");
    h.viewer.viewException();
    EXPECT_TRUE(samePicture(h.viewer.pictureImage(), combined));
}

// ---- periodic grains --------------------------------------------------------------------

TEST(ViewerPeriodic, PromptsAnswersAndCancels)
{
    struct Case {
        const char* what;
        std::vector<std::string> answers;
        // The first length is held as a float and the second as a double, yet the second is read
        // with float precision: 0.1 becomes 0.100000001490116, which is the value stored and
        // logged.
        float widpbx;
        double widpby;
        Texts log;
        bool redraw;
    };
    // A length is stored and logged as soon as it is entered, so a cancel at the second prompt
    // keeps 2.5 for the first. The redraw comes only after both lengths are in.
    const Case cases[] = {
        {"cancel at the first prompt", {}, 0.0f, 0.0, {}, false},
        {"both lengths",
         {"3", "0.1"},
         3.0f,
         static_cast<double>(0.1f),
         {"widpbx=3", "widpby=0.100000001490116"},
         true},
        {"cancel at the second prompt", {"2.5", ""}, 2.5f, 0.0, {"widpbx=2.5"}, false},
        {"no number at the first prompt", {"wide"}, 0.0f, 0.0, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewerHarness h;
        h.openTwoStepRun();
        for (const auto& a : c.answers)
            h.host.answer(a);
        const std::size_t from = h.messageCount();
        const long long draws = h.viewer.drawCount();
        h.viewer.periodicOn();
        // The check marks and iperi switch on in all four cases, even when the first prompt is
        // cancelled.
        EXPECT_TRUE(h.viewer.controls().m421);
        EXPECT_FALSE(h.viewer.controls().m422);
        EXPECT_EQ(h.viewer.iperi(), 1);
        EXPECT_EQ(h.viewer.widpbx(), c.widpbx);
        EXPECT_EQ(h.viewer.widpby(), c.widpby);
        EXPECT_EQ(h.messagesSince(from), c.log);
        // One beep in each case, whether the lengths were completed or not.
        EXPECT_EQ(h.host.beeps, 1);
        EXPECT_EQ(h.viewer.drawCount(), draws + (c.redraw ? 1 : 0));
        ASSERT_GE(h.host.prompts.size(), 1u);
        EXPECT_EQ(h.host.prompts[0], msg::WidpbxPrompt);
        // The second prompt appears only when the first gave a number, so it is checked where it
        // exists.
        if (h.host.prompts.size() > 1) {
            EXPECT_EQ(h.host.prompts[1], msg::WidpbyPrompt);
        }
    }
}

TEST(ViewerPeriodic, OffKeepsTheLengths)
{
    ViewerHarness h;
    h.openTwoStepRun();
    const QImage plain = h.viewer.pictureImage();
    h.host.answer("3");
    h.host.answer("1");
    h.viewer.periodicOn();
    EXPECT_FALSE(samePicture(h.viewer.pictureImage(), plain)); // shifted copies drawn
    const long long draws = h.viewer.drawCount();
    h.viewer.periodicOff();
    EXPECT_EQ(h.viewer.iperi(), 0);
    EXPECT_TRUE(h.viewer.controls().m422);
    EXPECT_FALSE(h.viewer.controls().m421);
    // Switching off clears iperi but not the lengths, and the picture has to be the plain one all
    // the same.
    EXPECT_EQ(h.viewer.widpbx(), 3.0f);
    EXPECT_EQ(h.viewer.widpby(), 1.0);
    EXPECT_EQ(h.viewer.drawCount(), draws + 1);
    EXPECT_TRUE(samePicture(h.viewer.pictureImage(), plain));
}

// ---- numbers, bar and colour -----------------------------------------------------------------

TEST(ViewerDisplayOptions, RadioGroupsMoveTheirCheckMarksAndRedraw)
{
    struct Case {
        const char* what;
        Command press;
        bool m431, m433, m432, m441, m442;
    };
    const Case cases[] = {
        {"element numbers", &Viewer::elementNumbersOn, true, false, false, false, true},
        {"grain numbers", &Viewer::grainNumbersOn, false, true, false, false, true},
        {"numbers off", &Viewer::numbersOff, false, false, true, false, true},
        {"bar on", &Viewer::barOn, false, false, true, true, false},
        {"bar off", &Viewer::barOff, false, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ViewerHarness h;
        h.openTwoStepRun();
        // Start from the opposite marks so that every flag has to move.
        h.viewer.grainNumbersOn();
        h.viewer.elementNumbersOn();
        // The bar is off after opening, so only the "bar off" case has to switch it on first for
        // its marks to move.
        if (c.press == &Viewer::barOff)
            h.viewer.barOn();
        const long long draws = h.viewer.drawCount();
        (h.viewer.*c.press)();
        const Controls& k = h.viewer.controls();
        // Number marks are compared for the three number commands, bar marks for all five, so a
        // number command must also leave the bar off.
        if (c.press != &Viewer::barOn && c.press != &Viewer::barOff) {
            EXPECT_EQ(k.m431, c.m431);
            EXPECT_EQ(k.m433, c.m433);
            EXPECT_EQ(k.m432, c.m432);
        }
        EXPECT_EQ(k.m441, c.m441);
        EXPECT_EQ(k.m442, c.m442);
        EXPECT_EQ(h.viewer.drawCount(), draws + 1);
    }
}

TEST(ViewerDisplayOptions, AngleBarIsDrawnOnlyInNormalView)
{
    ViewerHarness h;
    h.openTwoStepRun();
    const QImage combinedNoBar = h.viewer.pictureImage();
    h.viewer.barOn();
    EXPECT_TRUE(h.viewer.controls().m441);
    // In combined view the option is checked but the picture stays the same; the bar shows once
    // the view is changed to normal.
    EXPECT_TRUE(samePicture(h.viewer.pictureImage(), combinedNoBar));

    h.viewer.viewNormal();
    const QImage normalBar = h.viewer.pictureImage();
    h.viewer.barOff();
    const QImage normalNoBar = h.viewer.pictureImage();
    EXPECT_FALSE(samePicture(normalBar, normalNoBar));
    // The two views differ without the bar as well, so the picture change above is not the bar's
    // alone.
    EXPECT_FALSE(samePicture(normalNoBar, combinedNoBar));
}

TEST(ViewerDisplayOptions, ColourButtonTogglesAndReturnsToTheFirstStep)
{
    for (bool contacts : {false, true}) {
        SCOPED_TRACE(contacts ? "with force lines" : "without contacts");
        ViewerHarness h;
        h.openTwoStepRun();
        if (contacts)
            h.viewer.option2Click();
        // Moves the window off the fitted one, so that a colour change which fitted the view again
        // on its way to the first step would be noticed.
        h.viewer.zoomOut();
        const ViewWindow window = h.viewer.viewWindow();
        // With force lines on, returning to the first step reads its contacts again, and the
        // averages line comes before the draw message.
        const Texts firstStep =
            contacts ? Texts{msg::averages("2.5", "0.25"), std::string(msg::InitialDrawComplete)}
                     : Texts{std::string(msg::InitialDrawComplete)};
        EXPECT_GT(countColour(h.viewer.pictureImage(), GrainFill), 0);

        struct Press {
            std::string caption;
            int icolor;
        };
        // The first press sets icolor to 0 and the caption to ColorOn, the second reverses both.
        // The presses share one viewer, so their order matters.
        for (const Press& p :
             {Press{std::string(msg::ColorOn), 0}, Press{std::string(msg::ColorOff), 1}}) {
            SCOPED_TRACE(p.caption);
            // Leaves the first step before each press, otherwise the return to step 1 could not be
            // seen.
            h.viewer.stepByStep();
            ASSERT_EQ(h.viewer.controls().Label3, "2");
            const std::size_t from = h.messageCount();
            h.viewer.colourButton();
            EXPECT_EQ(h.viewer.controls().Command22Caption, p.caption);
            EXPECT_EQ(h.viewer.icolor(), p.icolor);
            EXPECT_EQ(h.messagesSince(from), firstStep);
            EXPECT_EQ(h.viewer.controls().Label3, "1");
            EXPECT_EQ(h.viewer.controls().contactOption, contacts ? 2 : 1);
            EXPECT_EQ(h.viewer.viewWindow(), window);
            // Both sides are truth values: pixels of the fill colour are present exactly when
            // icolor is 1.
            EXPECT_EQ(countColour(h.viewer.pictureImage(), GrainFill) > 0, p.icolor == 1);
        }
    }
}

} // namespace
} // namespace granoscope::testing
