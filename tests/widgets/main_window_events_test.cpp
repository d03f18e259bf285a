// SPDX-License-Identifier: MIT
// The main window's wiring: clicks, menu items, the speed bar and the message
// box reach the viewer, and what the viewer then holds comes back into the
// widgets.

#include "window_fixture.h"

#include "app/progress_dialog.h"
#include "viewer/messages.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

namespace granoscope::testing {
namespace {

// Sends clicks, keys and menu triggers to the real widgets and checks both ends: the viewer's
// state and what the widgets show afterwards. Control flows from a widget to the viewer's handler,
// and updateFromViewer() then copies the viewer's controls back, so the viewer decides over check
// marks, labels and the timer. Tests that call logMessage() or tick() on the viewer directly have
// to call updateFromViewer() themselves. The bitmap export lets events through while it runs,
// which is why the checks on its dialog are queued on a timer beforehand.
std::string label(const MainWindow& w, const char* name)
{
    // Label2 may carry invisible break points after the folder separators.
    return w.findChild<QLabel*>(name)->text().remove(QChar(0x200B)).toStdString();
}

TEST_F(WindowTest, OpeningAnInputFileEnablesTheViewGroupOnly)
{
    const std::string path = writeFile("input.dat", smallInput());
    open("m11", path);

    // The start-up message is 1 and opening logs three more, ending at 4.
    EXPECT_EQ(firstLine(get<QPlainTextEdit>("Text1")), msg::logLine(4, msg::DrawingComplete));
    EXPECT_EQ(label(*window, "Label2"), path);
    for (const char* name : {"Command3", "Command9"})
        EXPECT_TRUE(get<QWidget>(name)->isEnabled()) << name;
    EXPECT_TRUE(get<QAction>("m13")->isEnabled());
    EXPECT_TRUE(get<QMenu>("m2")->menuAction()->isEnabled());
    for (const char* name : {"Command11", "HScroll1", "Option2"})
        EXPECT_FALSE(get<QWidget>(name)->isEnabled()) << name;
    EXPECT_FALSE(get<QMenu>("m3")->menuAction()->isEnabled());
    EXPECT_FALSE(get<QMenu>("m4")->menuAction()->isEnabled());
}

TEST_F(WindowTest, PictureShowsThePersistentImage)
{
    openInput();
    QTest::mouseClick(get<QPushButton>("Command3"), Qt::LeftButton);

    // Images in different formats do not compare equal, so both sides are brought to the same one
    // first.
    const QImage shown =
        get<QWidget>("Picture1")->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage picture = window->viewer().pictureImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), picture.size());
    EXPECT_EQ(shown, picture);
    // Two blank images would also be equal, so at least one pixel has to differ from the corner.
    bool drawn = false;
    for (int y = 0; y < picture.height() && !drawn; ++y)
        for (int x = 0; x < picture.width() && !drawn; ++x)
            drawn = picture.pixel(x, y) != picture.pixel(0, 0);
    EXPECT_TRUE(drawn) << "the picture should not be blank after drawing";
}

TEST_F(WindowTest, ButtonsReachTheirHandlers)
{
    openOutput();
    const struct {
        const char* button;
        std::string_view message;
    } presses[] = {
        {"Command3", msg::ZoomIn},
        {"Command4", msg::ZoomOut},
        {"Command5", msg::OriginalSize},
        {"Command6", msg::Up},
        {"Command7", msg::Down},
        {"Command8", msg::Left},
        {"Command9", msg::Right},
        {"Command12", msg::DoingAnimation},
        {"Command14", msg::AnimationStopped},
    };
    for (const auto& p : presses) {
        // Taken before the click: the check then holds just when the press logs exactly one
        // message.
        const long long number = window->viewer().nmsg() + 1;
        QTest::mouseClick(get<QPushButton>(p.button), Qt::LeftButton);
        EXPECT_EQ(firstLine(get<QPlainTextEdit>("Text1")),
                  "[" + std::to_string(number) + "]" + std::string(p.message))
            << p.button;
    }

    QTest::mouseClick(get<QPushButton>("Command11"), Qt::LeftButton); // step by step
    EXPECT_EQ(label(*window, "Label3"), "2");
    QTest::mouseClick(get<QPushButton>("Command13"), Qt::LeftButton); // Reset
    EXPECT_EQ(label(*window, "Label3"), "1");

    // Command17 raises the number in Label4 by one and Command18 lowers it: two clicks up, one
    // down, leaves 1.
    QTest::mouseClick(get<QPushButton>("Command17"), Qt::LeftButton);
    QTest::mouseClick(get<QPushButton>("Command17"), Qt::LeftButton);
    EXPECT_EQ(label(*window, "Label4"), "2");
    QTest::mouseClick(get<QPushButton>("Command18"), Qt::LeftButton);
    EXPECT_EQ(label(*window, "Label4"), "1");

    QTest::mouseClick(get<QPushButton>("Command22"), Qt::LeftButton);
    EXPECT_EQ(get<QPushButton>("Command22")->text().toStdString(),
              window->viewer().controls().Command22Caption);
    // Without this a button that does nothing would pass, as widget and viewer would still agree.
    EXPECT_NE(get<QPushButton>("Command22")->text().toStdString(), msg::ColorOffAtStart);

    // Answers the input question in advance, so no dialog waits for a user.
    window->host().presetText("2.5");
    QTest::mouseClick(get<QPushButton>("Command23"), Qt::LeftButton);
    EXPECT_EQ(label(*window, "Label7"), "2.5");
}

TEST_F(WindowTest, CheckMarksFollowTheViewerNotTheClick)
{
    openOutput();
    // m411 and m412 exclude each other, as do m431, m432 and m433 below.
    get<QAction>("m411")->trigger();
    EXPECT_TRUE(get<QAction>("m411")->isChecked());
    EXPECT_FALSE(get<QAction>("m412")->isChecked());
    // A second click on a ticked item would untick it in Qt; the viewer keeps it ticked.
    get<QAction>("m411")->trigger();
    EXPECT_TRUE(get<QAction>("m411")->isChecked());

    get<QAction>("m433")->trigger();
    EXPECT_TRUE(get<QAction>("m433")->isChecked());
    EXPECT_FALSE(get<QAction>("m432")->isChecked());
    EXPECT_FALSE(get<QAction>("m431")->isChecked());
}

TEST_F(WindowTest, ContactOptionFallsBackToNoWithoutContactFiles)
{
    openOutput();
    auto* option2 = get<QRadioButton>("Option2");
    ASSERT_TRUE(option2->isEnabled());
    // The click goes near the left edge because a radio button reacts on its mark and text, and
    // the middle of a wide one may be blank.
    QTest::mouseClick(option2, Qt::LeftButton, {}, QPoint(5, option2->height() / 2));
    // Qt itself ticks Option2 on the click; the viewer's fall-back to 1 has to move the mark back
    // to Option1.
    EXPECT_EQ(window->viewer().controls().contactOption, 1);
    EXPECT_TRUE(get<QRadioButton>("Option1")->isChecked());
    EXPECT_FALSE(option2->isChecked());
}

TEST_F(WindowTest, TimerIntervalFollowsTheSpeedBar)
{
    openOutput();
    auto* bar = get<QScrollBar>("HScroll1");
    const auto* timer = get<QTimer>("Timer1");
    ASSERT_TRUE(bar->isEnabled());

    // The left end is slow (1000 ms), the right end fast (1 ms).
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    // The interval is 1001 minus the bar's position: position 1 gives 1000 ms and position 1000
    // gives 1 ms.
    EXPECT_EQ(timer->interval(), 1000);
    EXPECT_EQ(window->viewer().controls().HScroll1Value, 1000);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(timer->interval(), 1);

    // The arrow at the left end moves the thumb left: one step slower.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(3, bar->height() / 2));
    // The thumb goes from 1000 to 999, and 1001 - 999 is 2.
    EXPECT_EQ(timer->interval(), 2);

    // During a thumb drag nothing changes; the release brings the value.
    bar->setSliderDown(true);
    bar->setSliderPosition(500); // 501 ms: the bar's numbers run mirrored
    EXPECT_EQ(timer->interval(), 2);
    // Releasing makes Qt take over the held position as the bar's value, 500, and 1001 - 500 is
    // 501.
    bar->setSliderDown(false);
    EXPECT_EQ(timer->interval(), 501);
    EXPECT_FALSE(timer->isActive()); // nothing plays: the platform's timer sleeps
}

// The platform's timer is armed exactly while a tick has work: from "start"
// to "stop", and until the tick that finds the end of the run. Its interval
// stays the bar's all along.
TEST_F(WindowTest, TimerIsArmedOnlyWhilePlaying)
{
    openOutput(3);
    const auto* timer = get<QTimer>("Timer1");
    EXPECT_FALSE(timer->isActive());
    QTest::mouseClick(get<QPushButton>("Command12"), Qt::LeftButton); // start
    EXPECT_TRUE(timer->isActive());
    // The bar starts at its right end, hence 1 ms; stopping disarms the timer but keeps this
    // interval.
    EXPECT_EQ(timer->interval(), 1);
    QTest::mouseClick(get<QPushButton>("Command14"), Qt::LeftButton); // stop
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1);

    QTest::mouseClick(get<QPushButton>("Command12"), Qt::LeftButton);
    ASSERT_TRUE(timer->isActive());
    // Ticks play the run to its end (the window refreshes its controls after
    // each, as the timer's handler does); the one that finds the end disarms it.
    for (int i = 0; i < 2; ++i) { // steps 2 and 3
        // Called by hand so that the number of ticks is exact: from step 1, two ticks reach step
        // 3.
        window->viewer().tick();
        window->updateFromViewer();
        EXPECT_TRUE(timer->isActive()) << "tick " << i;
    }
    EXPECT_EQ(window->viewer().controls().Label3, "3");
    // Step 3 was the last, so this tick finds no further step and ends the animation.
    window->viewer().tick();
    window->updateFromViewer();
    EXPECT_FALSE(timer->isActive());
    EXPECT_NE(window->viewer().controls().Text1.find(msg::AnimationFinished), std::string::npos);
}

TEST_F(WindowTest, TicksLeaveADraggedSpeedThumbWhereItIs)
{
    openOutput(10);
    auto* bar = get<QScrollBar>("HScroll1");
    const auto* timer = get<QTimer>("Timer1");
    QTest::mouseClick(get<QPushButton>("Command12"), Qt::LeftButton);

    bar->setSliderDown(true);
    bar->setSliderPosition(500);
    // The window refreshes its controls after every tick, as the timer does.
    for (int i = 0; i < 3; ++i) {
        window->viewer().tick();
        window->updateFromViewer();
    }
    EXPECT_EQ(window->viewer().controls().Label3, "4");
    // The viewer still holds the old speed, and copying it back now would throw the held thumb to
    // its old place.
    EXPECT_EQ(bar->sliderPosition(), 500);
    bar->setSliderDown(false);
    EXPECT_EQ(timer->interval(), 501);
    window->viewer().tick();
    // The release has reached the viewer by now, so a refresh brings back the same 500.
    window->updateFromViewer();
    EXPECT_EQ(bar->sliderPosition(), 500);
    EXPECT_EQ(bar->value(), 500);
}

TEST_F(WindowTest, TypedTextStaysBelowTheNextMessage)
{
    auto* box = get<QPlainTextEdit>("Text1");
    box->setFocus();
    box->moveCursor(QTextCursor::Start);
    QTest::keyClicks(box, "note");
    QTest::keyClick(box, Qt::Key_Return);
    const std::string typed =
        "note\r\n" + msg::logEntry(1, msg::StartUp) + std::string(msg::LogHeading);
    EXPECT_EQ(window->viewer().controls().Text1, typed);

    window->viewer().logMessage("A");
    window->updateFromViewer();
    // Typing uses up no number, so the next message is 2; it goes above the note.
    EXPECT_EQ(boxText(box), "[2]A\r\n" + typed);
    EXPECT_EQ(box->textCursor().position(), 0);
}

TEST_F(WindowTest, MessageBoxMatchesTheLogAlsoWhenOldLinesDropOff)
{
    auto* box = get<QPlainTextEdit>("Text1");
    // One message per refresh, then several, until the box has dropped its
    // oldest lines many times over.
    for (int round = 0; round < 700; ++round) {
        // Every third round logs one message, the others 2 + round % 7, that is two to eight:
        // round 13 logs 8.
        const int batch = round % 3 == 0 ? 1 : round % 7 + 2;
        for (int i = 0; i < batch; ++i)
            window->viewer().logMessage("message with some words in it, round " +
                                        std::to_string(round));
        // One refresh has to take in the whole batch, whatever its size, and the lines dropped at
        // the other end.
        window->updateFromViewer();
        if (round % 50 == 0) {
            ASSERT_EQ(boxText(box), window->viewer().controls().Text1) << "round " << round;
        }
    }
    const std::string& log = window->viewer().controls().Text1;
    // The heading stands at the old end of the log, so its absence shows that lines were dropped;
    // otherwise the comparison would prove little.
    ASSERT_EQ(log.find("---Mssages---"), std::string::npos)
        << "the test should have made the log drop its first lines";
    EXPECT_EQ(boxText(box), log);
    EXPECT_EQ(box->verticalScrollBar()->value(), 0);
}

TEST_F(WindowTest, EditCopyPutsThePictureOnTheClipboard)
{
    openInput();
    get<QAction>("m21")->trigger();
    EXPECT_EQ(firstLine(get<QPlainTextEdit>("Text1")),
              "[" + std::to_string(window->viewer().nmsg()) + "]" + std::string(msg::Copied));
    const QImage copied = QGuiApplication::clipboard()->image();
    EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB32),
              window->viewer().pictureImage().convertToFormat(QImage::Format_RGB32));
}

TEST_F(WindowTest, PrintWithoutAPrinterSaysSo)
{
    if (!QPrinterInfo::defaultPrinter().isNull())
        GTEST_SKIP() << "this machine has a default printer; the test would print on it";
    // trigger() does nothing on a disabled action; opening an input file leaves m13 enabled.
    openInput();
    get<QAction>("m13")->trigger();
    EXPECT_EQ(firstLine(get<QPlainTextEdit>("Text1")),
              "[" + std::to_string(window->viewer().nmsg()) + "]" + std::string(msg::NoPrinter));
}

TEST_F(WindowTest, ExitAndClosingTheWindowEndTheProgram)
{
    // The exit is counted in exitCalls and does not quit the test, so the window is still there to
    // be closed.
    get<QAction>("m15")->trigger();
    EXPECT_EQ(exitCalls, 1);
    window->close();
    EXPECT_EQ(exitCalls, 2);
}

// ---- the bitmap export and its progress dialog ------------------------------------------

struct ExportEnd {
    // Serves both as the printed parameter and, with blanks replaced, as the test's name.
    const char* how;
    std::function<void(ProgressDialog&)> during; // done at the first yield of the export
    long long frames;                            // frames written
};

// GoogleTest finds this function by the parameter's type; without it a failure would print the
// struct's raw bytes.
void PrintTo(const ExportEnd& end, std::ostream* os)
{
    *os << end.how;
}

class ExportTest : public WindowTest, public ::testing::WithParamInterface<ExportEnd> {};

TEST_P(ExportTest, ProgressDialogRunsTheExportAndItsEndEnablesTheWindow)
{
    openOutput(5);
    bool windowDisabled = false, dialogUsable = false;
    std::string progress;
    // Queued before the export starts, because the trigger below returns when the export is over;
    // the lambda runs when the export first lets events through. It may refer to the locals, as
    // they are still alive then.
    QTimer::singleShot(0, window.get(), [&] {
        auto* dialog = window->host().progressDialog();
        // In a lambda ASSERT leaves just the lambda; the flags then stay false and the checks
        // after the export fail as well.
        ASSERT_NE(dialog, nullptr);
        windowDisabled = !window->isEnabled();
        dialogUsable = dialog->isVisible() && dialog->isEnabled();
        EXPECT_EQ(dialog->windowTitle(), "Form2");
        EXPECT_EQ(dialog->findChild<QLabel*>("Label1")->text(),
                  QString::fromUtf8("bitmapを作成中です。"));
        EXPECT_EQ(dialog->findChild<QPushButton*>("Command1")->text(), "cancel");
        progress = dialog->findChild<QLabel*>("Progress")->text().toStdString();
        if (GetParam().during)
            GetParam().during(*dialog);
    });
    get<QAction>("m31")->trigger();

    EXPECT_TRUE(windowDisabled);
    EXPECT_TRUE(dialogUsable);
    EXPECT_EQ(progress.substr(0, progress.find(',')), "1 frames");
    EXPECT_EQ(window->viewer().framesWritten(), GetParam().frames);
    // Files are numbered from 1001: with four frames temp1001.bmp to temp1004.bmp exist and
    // temp1005.bmp does not; after a cancel just temp1001.bmp does.
    for (long long n = 1; n <= 5; ++n)
        EXPECT_EQ(QFileInfo::exists(dir.filePath(QString("temp%1.bmp").arg(1000 + n))),
                  n <= GetParam().frames)
            << n;
    // The flag is set after each of the three ends, so by itself it does not tell a cancel from a
    // finished run.
    EXPECT_TRUE(window->viewer().gblnCancelFlag());
    EXPECT_TRUE(window->isEnabled());
    EXPECT_EQ(window->host().progressDialog(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ExportTest,
    ::testing::Values(
        // Steps 1 to 5 with nskip 0: four frames; the last step is drawn, not written.
        ExportEnd{"file end", nullptr, 4},
        // A cancel during the first yield stops before the second frame is written.
        ExportEnd{"close box", [](ProgressDialog& d) { d.close(); }, 1},
        ExportEnd{"cancel button",
                  [](ProgressDialog& d) {
                      QTest::mouseClick(d.findChild<QPushButton*>("Command1"), Qt::LeftButton);
                  },
                  1}),
    [](const auto& info) {
        // GoogleTest allows letters, digits and underscores in these names, so "close box" becomes
        // close_box.
        std::string name = info.param.how;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// The navigation items after the Animation menu's divider, and their keys.
TEST_F(WindowTest, NavigationItemsAndKeysFollowTheAnimationMenu)
{
    const char* items[] = {"mGoToStep", "mStepBack", "mFirstStep", "mLastStep"};
    for (const char* name : items)
        EXPECT_FALSE(get<QAction>(name)->isEnabled()) << name;
    // This action carries the arrow key for the button Command11 and has to be enabled along with
    // the menu items.
    EXPECT_FALSE(get<QAction>("Command11Key")->isEnabled());

    open("m12", writeFile("output.dat", smallOutput(5)));
    for (const char* name : items)
        EXPECT_TRUE(get<QAction>(name)->isEnabled()) << name;
    EXPECT_EQ(get<QAction>("Command11Key")->shortcut(), QKeySequence(Qt::Key_Right));
    EXPECT_EQ(get<QAction>("mStepBack")->shortcut(), QKeySequence(Qt::Key_Left));
    EXPECT_EQ(get<QAction>("mFirstStep")->shortcut(), QKeySequence(Qt::Key_Home));
    EXPECT_EQ(get<QAction>("mLastStep")->shortcut(), QKeySequence(Qt::Key_End));

    const auto label3 = [&] { return get<QLabel>("Label3")->text().toStdString(); };
    get<QAction>("Command11Key")->trigger();
    EXPECT_EQ(label3(), "2");
    get<QAction>("mLastStep")->trigger();
    EXPECT_EQ(label3(), "5");
    EXPECT_EQ(firstLine(get<QPlainTextEdit>("Text1")).substr(0, 1), "[");
    EXPECT_NE(firstLine(get<QPlainTextEdit>("Text1")).find("Moved to the last step, step 5."),
              std::string::npos);
    get<QAction>("mStepBack")->trigger();
    EXPECT_EQ(label3(), "4");
    // Answers the question for the step number before it is asked.
    window->host().presetText("2");
    get<QAction>("mGoToStep")->trigger();
    EXPECT_EQ(label3(), "2");
    get<QAction>("mFirstStep")->trigger();
    EXPECT_EQ(label3(), "1");

    // The keys themselves, when the window can take the keyboard.
    window->activateWindow();
    // Shortcuts act in the active window; the triggers above needed no keyboard and have been
    // checked by then.
    if (!QTest::qWaitForWindowActive(window.get(), 2000))
        GTEST_SKIP() << "the window did not become active";
    QTest::keyClick(window.get(), Qt::Key_End);
    EXPECT_EQ(label3(), "5");
    QTest::keyClick(window.get(), Qt::Key_Left);
    EXPECT_EQ(label3(), "4");
    QTest::keyClick(window.get(), Qt::Key_Home);
    EXPECT_EQ(label3(), "1");
    QTest::keyClick(window.get(), Qt::Key_Right);
    EXPECT_EQ(label3(), "2");
}

} // namespace
} // namespace granoscope::testing
