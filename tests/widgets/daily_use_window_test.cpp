// SPDX-License-Identifier: MIT
// Faults met in a day's use of the window: why a file failed, the message
// box's undo and its saving, and the keyboard after a click in the picture.

#include "window_fixture.h"

#include "viewer/messages.h"

#include <QFile>
#include <QLabel>
#include <QTest>

namespace granoscope::testing {
namespace {

// Drives the whole window through the WindowTest fixture: an action, key or click goes in, and the
// tests read the widgets as well as viewer().controls(), the viewer's own copy of what they show.
// Messages are numbered from the start-up message, 1, so a fixed number in a check also proves how
// many messages came before it. The newest message stands first.
TEST_F(WindowTest, TheReasonOfAFailedReadIsShownOverTheFileName)
{
    auto* label2 = get<QLabel>("Label2");
    auto* box = get<QPlainTextEdit>("Text1");
    open("m12", dir.filePath("out-none.dat").toStdString());
    // Each open here logs two messages after the start-up one, so the three results are numbered
    // 3, 5 and 7.
    EXPECT_EQ(firstLine(box), msg::logLine(3, msg::ReadingError));
    EXPECT_TRUE(label2->toolTip().contains("out-none.dat: No such file or directory"))
        << label2->toolTip().toStdString();

    // An empty file can be opened, so this time the reason comes from reading a number and not
    // from the system.
    open("m12", writeFile("out-x.dat", ""));
    EXPECT_EQ(firstLine(box), msg::logLine(5, msg::ReadingError));
    EXPECT_TRUE(label2->toolTip().contains("expected number")) << label2->toolTip().toStdString();
    EXPECT_EQ(get<QWidget>("Frame3")->toolTip(), label2->toolTip());

    openOutput();
    EXPECT_EQ(firstLine(box), msg::logLine(7, msg::InitialDrawComplete));
    EXPECT_TRUE(label2->toolTip().isEmpty());
}

TEST_F(WindowTest, ErasingTheMessageBoxCanBeUndoneAndRedone)
{
    openInput();
    auto* box = get<QPlainTextEdit>("Text1");
    const std::string before = window->viewer().controls().Text1;
    box->setFocus();
    box->selectAll();
    // Return replaces the selection with one line break, which the viewer holds as carriage return
    // and line feed.
    QTest::keyClick(box, Qt::Key_Return);
    ASSERT_EQ(window->viewer().controls().Text1, "\r\n");

    // A message comes in between: it stays on top of what comes back.
    window->viewer().logMessage("A");
    // logMessage changes just the viewer; this call carries the text into the box before the undo.
    window->updateFromViewer();
    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier);
    // Erasing does not restart the count: opening the input ended at 4, so A is 5.
    const std::string restored = msg::logEntry(5, "A") + before;
    EXPECT_EQ(window->viewer().controls().Text1, restored);
    EXPECT_EQ(boxText(box), restored);

    QTest::keyClick(box, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(window->viewer().controls().Text1, msg::logEntry(5, "A") + "\r\n");
    window->undoLog();
    EXPECT_EQ(window->viewer().controls().Text1, restored);
}

TEST_F(WindowTest, SaveLogWritesTheMessageBox)
{
    openInput();
    // Copied before saving, because the save itself logs a message that the file does not hold.
    const std::string text = window->viewer().controls().Text1;
    const QString path = dir.filePath("log.txt");
    window->host().presetSaveFile(path.toStdString());
    get<QAction>("mSaveLog")->trigger();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll().toStdString(), text);
    EXPECT_EQ(firstLine(get<QPlainTextEdit>("Text1")),
              msg::logLine(5, msg::logWritten(path.toStdString())));

    window->host().presetSaveFile(dir.filePath("no/such/folder/log.txt").toStdString());
    get<QAction>("mSaveLog")->trigger();
    EXPECT_TRUE(firstLine(get<QPlainTextEdit>("Text1")).find("was not written (") !=
                std::string::npos);
}

TEST_F(WindowTest, ClickingThePictureGivesTheArrowKeysBackToTheRun)
{
    openOutput(4);
    // Key focus needs an active window, which some platforms do not grant.
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get(), 2000))
        GTEST_SKIP() << "the window did not become active";
    auto* box = get<QPlainTextEdit>("Text1");
    QTest::mouseClick(box->viewport(), Qt::LeftButton);
    ASSERT_TRUE(box->hasFocus());
    // While the box has the focus the arrow key stays with it, so the step is still 1.
    QTest::keyClick(box, Qt::Key_Right);
    EXPECT_EQ(get<QLabel>("Label3")->text().toStdString(), "1");

    auto* picture = get<QWidget>("Picture1");
    QTest::mouseClick(picture, Qt::LeftButton, {}, QPoint(200, 200));
    EXPECT_TRUE(picture->hasFocus());
    QTest::keyClick(picture, Qt::Key_Right);
    EXPECT_EQ(get<QLabel>("Label3")->text().toStdString(), "2");
}

} // namespace
} // namespace granoscope::testing
