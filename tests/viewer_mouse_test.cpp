// SPDX-License-Identifier: MIT
// The picture at the window's size and the mouse's view moves: a picture
// drawn anew at its size as that size is drawn, taken as shown by the
// clipboard and the frames; zoom, pan and rectangle through the view's
// numbers; what lies under a place of the picture.

#include "viewer_test_support.h"

#include "export/picture_writer.h"
#include "viewer/picture_taking.h"
#include "viewer/messages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace granoscope::testing {
namespace {

using Texts = std::vector<std::string>;

void openRunWithLines(ViewerHarness& h)
{
    h.openTwoStepRun();
    h.viewer.option2Click();
    h.viewer.zoomIn();
}

TEST(ViewerPictureSize, ALargerPictureIsDrawnAsThatSizeDraws)
{
    ViewerHarness h, reference;
    openRunWithLines(h);
    openRunWithLines(reference);
    const QImage at533 = h.viewer.pictureImage();
    const ViewWindow view = h.viewer.viewWindow();

    h.viewer.setPictureSize(800);
    EXPECT_EQ(h.viewer.pictureSize(), 800);
    EXPECT_EQ(h.viewer.viewWindow(), view);
    EXPECT_TRUE(samePicture(h.viewer.pictureImage(), renderPicture(reference.viewer, 800, false)));

    // The next steps are drawn at that size too.
    h.viewer.stepByStep();
    reference.viewer.stepByStep();
    EXPECT_TRUE(samePicture(h.viewer.pictureImage(), renderPicture(reference.viewer, 800, false)));

    // Back at the start-up size the picture is the window's own, pixel for pixel.
    h.viewer.reset();
    reference.viewer.reset();
    h.viewer.setPictureSize(Viewer::PictureSize);
    EXPECT_TRUE(samePicture(h.viewer.pictureImage(), at533));
    EXPECT_TRUE(samePicture(h.viewer.pictureImage(), reference.viewer.pictureImage()));
}

TEST(ViewerPictureSize, TheClipboardTheFramesAndThePrinterTakeThePictureAsShown)
{
    ViewerHarness h;
    h.openTwoStepRun();
    h.viewer.setPictureSize(700);
    h.viewer.copyImage();
    h.viewer.print();
    ASSERT_EQ(h.host.copied.size(), 1u);
    EXPECT_EQ(h.host.copied[0].size(), QSize(700, 700));
    EXPECT_TRUE(samePicture(h.host.copied[0], h.viewer.pictureImage()));
    ASSERT_EQ(h.host.printed.size(), 1u);
    EXPECT_EQ(h.host.printed[0].size(), QSize(700, 700));

    h.viewer.successiveBmps();
    const QImage frame(QString::fromStdString(h.dir.file("temp1001.bmp")));
    EXPECT_EQ(frame.size(), QSize(700, 700));
}

TEST(ViewerMouse, TheWheelZoomsAboutThePlaceUnderThePointer)
{
    ViewerHarness h;
    h.openTwoStepRun();
    const ViewWindow w = h.viewer.viewWindow();
    const std::size_t from = h.messageCount();
    h.viewer.zoomAt(0.25, 0.75, true);
    const ViewWindow z = h.viewer.viewWindow();
    EXPECT_EQ(h.messagesSince(from), (Texts{std::string(msg::ZoomIn)}));
    // The buttons' zoom step: 1.5 times closer.
    EXPECT_FLOAT_EQ(z.width, w.width / 1.5f);
    EXPECT_FLOAT_EQ(z.height, w.height / 1.5f);
    // The model point at a quarter across and three quarters down stays there.
    EXPECT_NEAR(z.left + 0.25 * z.width, w.left + 0.25 * w.width, 1e-5);
    EXPECT_NEAR(z.top + 0.75 * z.height, w.top + 0.75 * w.height, 1e-5);

    h.viewer.zoomAt(0.25, 0.75, false);
    const ViewWindow back = h.viewer.viewWindow();
    EXPECT_NEAR(back.width, w.width, 1e-5);
    EXPECT_NEAR(back.left, w.left, 1e-5);
    EXPECT_NEAR(back.top, w.top, 1e-5);
    EXPECT_EQ(h.host.lastMessage(), msg::ZoomOut);
}

TEST(ViewerMouse, DragAndRectangleMoveTheWindowAndDoNothingBeforeAPicture)
{
    ViewerHarness none;
    const ViewWindow untouched = none.viewer.viewWindow();
    none.viewer.zoomAt(0.5, 0.5, true);
    none.viewer.panPicture(0.1, 0.1);
    none.viewer.zoomToRectangle(0.1, 0.1, 0.2, 0.2);
    EXPECT_EQ(none.viewer.viewWindow(), untouched);
    EXPECT_EQ(none.host.messages.size(), 1u); // the start-up message only

    ViewerHarness h;
    h.openTwoStepRun();
    const ViewWindow w = h.viewer.viewWindow();
    const std::size_t from = h.messageCount();
    // Dragging the picture a tenth to the right and a fifth down shows what lay left and above.
    h.viewer.panPicture(0.1, 0.2);
    const ViewWindow p = h.viewer.viewWindow();
    EXPECT_FLOAT_EQ(p.left, w.left - 0.1f * w.width);
    EXPECT_FLOAT_EQ(p.top, w.top - 0.2f * w.height);
    EXPECT_EQ(p.width, w.width);
    EXPECT_EQ(h.messagesSince(from), Texts{});

    // A rectangle 0.2 wide and 0.1 high becomes a square view 0.2 wide about its centre.
    h.viewer.zoomToRectangle(0.4, 0.3, 0.2, 0.2);
    const ViewWindow r = h.viewer.viewWindow();
    EXPECT_FLOAT_EQ(r.width, p.width * 0.2f);
    EXPECT_FLOAT_EQ(r.height, p.height * 0.2f);
    EXPECT_NEAR(r.left, p.left + 0.2 * p.width, 1e-5);
    EXPECT_NEAR(r.top, p.top + 0.15 * p.height, 1e-5);
    EXPECT_EQ(h.host.lastMessage(), msg::ZoomIn);
}

// The place of model point (x, y) as fractions of the picture.
std::pair<double, double> placeOf(const Viewer& v, double x, double y)
{
    const ViewWindow w = v.viewWindow();
    return {(x - w.left) / w.width, (y - w.top) / w.height};
}

TEST(ViewerMouse, ThePlaceUnderThePointerNamesItsElementGrainAndContacts)
{
    ViewerHarness h;
    h.openTwoStepRun();
    struct Case {
        double x, y;
        int element, grain, kind;
    };
    // Grain 1: discs 1 and 2 at (2, 2) and (3, 2), radius 0.5; grain 2: disc 3 at
    // (6, 5), radius 1; grain 3: the segment from (0, 0) to (10, 0).
    for (const Case c : {Case{2.1, 2.2, 1, 1, 1}, Case{3.3, 1.8, 2, 1, 1}, Case{6.0, 5.9, 3, 2, 1},
                         Case{7.5, 0.0, 4, 3, 3}}) {
        const auto [fx, fy] = placeOf(h.viewer, c.x, c.y);
        const auto p = h.viewer.elementAt(fx, fy);
        ASSERT_TRUE(p) << c.x << " " << c.y;
        EXPECT_EQ(p->element, c.element);
        EXPECT_EQ(p->grain, c.grain);
        EXPECT_EQ(p->kind, c.kind);
        EXPECT_FALSE(p->contactsKnown); // "no" reads no contacts
    }
    const auto [ex, ey] = placeOf(h.viewer, 9.0, 7.0);
    EXPECT_FALSE(h.viewer.elementAt(ex, ey));

    // Step 1's contacts: 1-2 (4), 2-3 (1) and 3 with wall 4 (2.5).
    h.viewer.option2Click();
    const auto [gx, gy] = placeOf(h.viewer, 6.0, 5.0);
    const auto g2 = h.viewer.elementAt(gx, gy);
    ASSERT_TRUE(g2);
    EXPECT_TRUE(g2->contactsKnown);
    EXPECT_EQ(g2->contacts, 2);
    EXPECT_DOUBLE_EQ(g2->largestFn, 2.5);
    const auto g1 = h.viewer.grainPlace(1);
    ASSERT_TRUE(g1);
    EXPECT_EQ(g1->contacts, 2); // 1-2 and 2-3
    EXPECT_DOUBLE_EQ(g1->largestFn, 4.0);
    EXPECT_EQ(g1->elements.size(), 2u);
}

} // namespace
} // namespace granoscope::testing
