// SPDX-License-Identifier: MIT
// The window that grows, and the mouse on its picture: the picture takes the
// largest square beside the controls and is drawn at that size; the wheel,
// a drag, a shift-drag and a double-click move the view; the tooltip names
// the grain under the pointer and a click highlights it.

#include "window_fixture.h"

#include "app/picture_box.h"
#include "viewer/messages.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWheelEvent>

namespace granoscope::testing {
namespace {

// The pixel of the picture where model point (x, y) lies.
QPoint pixelOf(const Viewer& v, double x, double y)
{
    const ViewWindow w = v.viewWindow();
    const double size = v.pictureSize();
    return QPoint(static_cast<int>(std::lround((x - w.left) / w.width * size)),
                  static_cast<int>(std::lround((y - w.top) / w.height * size)));
}

void turnWheel(QWidget* w, QPoint at, int notches)
{
    QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &wheel);
}

TEST_F(WindowTest, AGrownWindowGivesThePictureTheRoomAndDrawsItAtItsSize)
{
    openOutput(3);
    auto* picture = get<QWidget>("Picture1");
    const QRect zoomIn = get<QWidget>("Command3")->geometry();
    const QRect filename = get<QWidget>("Frame3")->geometry();
    const QSize path = get<QWidget>("Label2")->size();
    const QSize start = window->centralWidget()->size();

    window->resize(window->width() + 400, window->height() + 300);
    QApplication::processEvents();
    const QSize client = window->centralWidget()->size();
    // The largest square beside the controls (241 pixels wide) and above "Filename" (71 high).
    const int size = std::min(client.width() - 241, client.height() - 71);
    EXPECT_EQ(size,
              533 + std::min(client.width() - start.width(), client.height() - start.height()));
    EXPECT_EQ(picture->size(), QSize(size, size));
    EXPECT_EQ(window->viewer().pictureSize(), size);
    EXPECT_EQ(get<QWidget>("Command3")->geometry(), zoomIn.translated(size - 533, 0));
    // "Filename" moves down and widens with the picture: a long path keeps to one line.
    EXPECT_EQ(get<QWidget>("Frame3")->geometry(),
              filename.translated(0, size - 533).adjusted(0, 0, size - 533, 0));
    EXPECT_EQ(get<QWidget>("Label2")->size(), path + QSize(size - 533, 0));
    const QImage shown = picture->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, window->viewer().pictureImage().convertToFormat(QImage::Format_RGB32));

    // Back at the start-up size, everything stands where it started.
    window->resize(window->minimumSize());
    QApplication::processEvents();
    EXPECT_EQ(picture->size(), QSize(533, 533));
    EXPECT_EQ(get<QWidget>("Command3")->geometry(), zoomIn);
    EXPECT_EQ(get<QWidget>("Frame3")->geometry(), filename);
    EXPECT_EQ(get<QWidget>("Label2")->size(), path);
    EXPECT_EQ(window->viewer().pictureSize(), 533);
}

TEST_F(WindowTest, TheMouseZoomsPansAndGoesBackToTheOriginalSize)
{
    openOutput(3);
    auto* picture = get<QWidget>("Picture1");
    const ViewWindow fitted = window->viewer().viewWindow();

    turnWheel(picture, QPoint(100, 400), 1);
    ViewWindow w = window->viewer().viewWindow();
    EXPECT_FLOAT_EQ(w.width, fitted.width / 1.5f);
    // The model point under the pointer stayed under it.
    EXPECT_NEAR(w.left + 100.0 / 533 * w.width, fitted.left + 100.0 / 533 * fitted.width, 1e-4);
    EXPECT_EQ(firstLine(get<QPlainTextEdit>("Text1")).substr(3), msg::ZoomIn);

    const ViewWindow beforeDrag = w;
    QTest::mousePress(picture, Qt::LeftButton, {}, QPoint(200, 200));
    QTest::mouseMove(picture, QPoint(250, 220));
    QTest::mouseRelease(picture, Qt::LeftButton, {}, QPoint(250, 220));
    w = window->viewer().viewWindow();
    EXPECT_NEAR(w.left, beforeDrag.left - 50.0 / 533 * beforeDrag.width, 1e-4);
    EXPECT_NEAR(w.top, beforeDrag.top - 20.0 / 533 * beforeDrag.height, 1e-4);

    QTest::mouseDClick(picture, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(window->viewer().viewWindow(), fitted);
    EXPECT_EQ(firstLine(get<QPlainTextEdit>("Text1")).substr(3), msg::OriginalSize);
}

TEST_F(WindowTest, TheTooltipNamesTheGrainAndAClickHighlightsIt)
{
    writeFile("cont.dat", twoStepCont());
    writeFile("cont2.dat", twoStepCont2());
    open("m12", writeFile("output.dat", twoStepOutput()));
    get<QRadioButton>("Option2")->click();
    const Viewer& v = window->viewer();
    const ViewWindow w = v.viewWindow();
    const double fx = (6.0 - w.left) / w.width, fy = (5.0 - w.top) / w.height;
    EXPECT_EQ(window->toolTipAt(fx, fy).toStdString(),
              "grain 2, element 3 (kind 1)\nx = 6, y = 5\ncontacts: 2, largest normal force 2.5");
    EXPECT_EQ(window->toolTipAt(0.99, 0.01).toStdString(), "");

    auto* picture = get<QWidget>("Picture1");
    QTest::mouseClick(picture, Qt::LeftButton, {}, pixelOf(v, 6.0, 5.0));
    EXPECT_EQ(window->highlightedGrain(), 2);
    // The overlay is the window's, not the picture's: exports stay as they were.
    const QImage shown = picture->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_NE(shown, v.pictureImage().convertToFormat(QImage::Format_RGB32));
    QTest::mouseClick(picture, Qt::LeftButton, {}, pixelOf(v, 9.0, 7.0));
    EXPECT_EQ(window->highlightedGrain(), 0);
    EXPECT_EQ(picture->grab().toImage().convertToFormat(QImage::Format_RGB32),
              v.pictureImage().convertToFormat(QImage::Format_RGB32));
}

} // namespace
} // namespace granoscope::testing
