// SPDX-License-Identifier: MIT
// The habits of desktop programs: the recent runs and the dialogs' folders
// remembered between sessions, files dropped onto the window, the standard
// shortcuts and the Help menu.

#include "window_fixture.h"

#include "app/command_line.h"
#include "app/settings.h"
#include "viewer/messages.h"

#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QMimeData>
#include <QUrl>

namespace granoscope::testing {
namespace {

// Checks what the program keeps between sessions and the ways in that desktop users expect.
// Settings holds recent runs and dialog folders in an ini file in the test's temporary folder; a
// restart is played by building a second window, or a second Settings, on the same path. The
// fixture adds settings(), which opens that file anew at each call, and drop(), which sends a
// window an enter event and then a drop event. A window is given its settings through useSettings.
class DesktopTest : public WindowTest {
  protected:
    std::unique_ptr<Settings> settings() const
    {
        return std::make_unique<Settings>(dir.filePath("config/granoscope/granoscope.ini"));
    }
    void drop(MainWindow& w, const QStringList& paths)
    {
        // The events just point to this object, so it has to outlive both sendEvent calls.
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        data->setUrls(urls);
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&w, &enter);
        // In a real drag no drop follows an enter event that was refused, so acceptance is part of
        // the check.
        ASSERT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(100, 100), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&w, &dropped);
        delete data;
    }
};

TEST(SettingsFile, RecentRunsKeepTheEightNewestEachOnce)
{
    QTemporaryDir dir;
    Settings s(dir.filePath("granoscope.ini"));
    EXPECT_TRUE(s.recentRuns().empty());
    // Options follow 1 + i % 3: run 10 gets 2, run 5 gets 3 and run 3 gets 1. Runs 1 and 2 fall
    // off the end.
    for (int i = 1; i <= 10; ++i)
        s.addRecentRun({QString("/runs/out-%1.dat").arg(i), 1 + i % 3});
    // Adding run 5 again moves it to the front and replaces its option 3 by 2, leaving 5, 10, 9,
    // 8, 7, 6, 4, 3.
    s.addRecentRun({"/runs/out-5.dat", 2});
    // Read while s still exists, so a run has to reach the file when it is added, not when s is
    // destroyed.
    Settings again(dir.filePath("granoscope.ini"));
    const auto runs = again.recentRuns();
    ASSERT_EQ(runs.size(), 8u);
    EXPECT_EQ(runs[0], (Settings::RecentRun{"/runs/out-5.dat", 2}));
    EXPECT_EQ(runs[1], (Settings::RecentRun{"/runs/out-10.dat", 2}));
    EXPECT_EQ(runs[7], (Settings::RecentRun{"/runs/out-3.dat", 1}));

    again.setFolder("open", "/runs");
    EXPECT_EQ(Settings(dir.filePath("granoscope.ini")).folder("open"), "/runs");
    again.forget();
    EXPECT_FALSE(QFile::exists(dir.filePath("granoscope.ini")));
    EXPECT_TRUE(Settings(dir.filePath("granoscope.ini")).recentRuns().empty());
}

TEST_F(DesktopTest, ARunOpenedComesBackUnderRecentRunsAfterARestart)
{
    // Comes before the open, so that the run and the later change of its contact option are
    // recorded.
    window->useSettings(settings());
    // Without contact files beside the run the choice of Option2 would fall back to 1.
    writeFile("cont.dat", twoStepCont());
    writeFile("cont2.dat", twoStepCont2());
    const std::string run = writeFile("output.dat", twoStepOutput());
    open("m12", run);
    get<QRadioButton>("Option2")->click();

    // The program ends and starts again.
    window.reset();
    window = std::make_unique<MainWindow>(dir.path().toStdString());
    // The handler was set on the old window's host, so the new one needs its own.
    window->host().setExitHandler([] {});
    window->useSettings(settings());
    window->show();
    auto* item = window->findChild<QAction*>("mRecentRun1");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text().toStdString(), run + "  [draw lines]");
    EXPECT_EQ(window->viewer().controls().Label2, ""); // a start as specified otherwise
    // The open dialog starts in the folder chosen from last, also after a restart.
    EXPECT_EQ(window->host().startFolder("open", "/elsewhere").toStdString(),
              dir.path().toStdString());
    item->trigger();
    EXPECT_EQ(window->viewer().outputFileName(), run);
    EXPECT_EQ(window->viewer().controls().contactOption, 2);
    EXPECT_DOUBLE_EQ(window->viewer().contacts().avfn, 2.5); // step 1's contacts were read
    // Forgetting takes effect at once: the menu item goes together with the file.
    get<QAction>("mForgetSettings")->trigger();
    EXPECT_EQ(window->findChild<QAction*>("mRecentRun1"), nullptr);
    EXPECT_FALSE(QFile::exists(dir.filePath("config/granoscope/granoscope.ini")));
}

TEST_F(DesktopTest, ARecentRunWithAnAmpersandInItsPathShowsIt)
{
    {
        // The block ends this object before the window opens the same file through another.
        Settings s(dir.filePath("config/granoscope/granoscope.ini"));
        s.addRecentRun({"/runs/salt & pepper/out-1.dat", 1});
    }
    window->useSettings(settings());
    const QAction* item = get<QAction>("mRecentRun1");
    // Qt draws "&&" as one '&'; a single one would vanish and underline the blank after it.
    EXPECT_EQ(item->text().toStdString(), "/runs/salt && pepper/out-1.dat  [no]");
    EXPECT_TRUE(QKeySequence::mnemonic(item->text()).isEmpty());
}

TEST_F(DesktopTest, AFirstStartRemembersNothing)
{
    window->useSettings(settings());
    EXPECT_EQ(window->findChild<QAction*>("mRecentRun1"), nullptr);
    // With nothing remembered, the folder passed as second argument comes back.
    EXPECT_EQ(window->host().startFolder("open", "/program").toStdString(), "/program");
    EXPECT_EQ(firstLine(get<QPlainTextEdit>("Text1")), msg::logLine(1, msg::StartUp));
}

TEST_F(DesktopTest, DroppedFilesOpenByTheirKind)
{
    const QString example = QString(GRANOSCOPE_SOURCE_DIR) + "/examples/out-ex.dat";
    drop(*window, {example});
    EXPECT_EQ(window->viewer().controls().Label2, example.toStdString());
    EXPECT_TRUE(window->viewer().outputOpen());
    // substr(3) cuts off the number with its brackets, such as [3]; it fits while numbers have one
    // digit.
    EXPECT_EQ(firstLine(get<QPlainTextEdit>("Text1")).substr(3), msg::InitialDrawComplete);

    const std::string input = writeFile("input.dat", smallInput());
    drop(*window, {QString::fromStdString(input)});
    EXPECT_EQ(window->viewer().controls().Label2, input);
    EXPECT_EQ(firstLine(get<QPlainTextEdit>("Text1")).substr(3), msg::DrawingComplete);

    const std::string notes = writeFile("notes.txt", "hello\n");
    drop(*window, {QString::fromStdString(notes)});
    // A file of unknown kind leads to a message and leaves the open input file in place.
    EXPECT_EQ(firstLine(get<QPlainTextEdit>("Text1")).substr(3), msg::droppedFileNotOpened(notes));
    EXPECT_EQ(window->viewer().controls().Label2, input);

    // The kind comes from the file's name; an upper-case extension counts too.
    EXPECT_EQ(droppedKind("/r/in-3.dat"), DroppedKind::Input);
    EXPECT_EQ(droppedKind("/r/output.dat"), DroppedKind::Output);
    EXPECT_EQ(droppedKind("/r/out-12.DAT"), DroppedKind::Output);
    EXPECT_EQ(droppedKind("/r/pour.dump"), DroppedKind::Import);
    EXPECT_EQ(droppedKind("/r/flow.fstat"), DroppedKind::Import);
    EXPECT_EQ(droppedKind("/r/notes.txt"), DroppedKind::Unknown);
}

TEST_F(DesktopTest, ShortcutsStandInTheMenusAndSpaceStartsAndStops)
{
    const struct {
        const char* item;
        QKeySequence key;
    } keys[] = {
        {"m12", QKeySequence(Qt::CTRL | Qt::Key_O)},
        {"m11", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)},
        {"mSavePicture", QKeySequence(Qt::CTRL | Qt::Key_S)},
        {"m21", QKeySequence(Qt::CTRL | Qt::Key_C)},
        {"m15", QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {"mDocumentation", QKeySequence(Qt::Key_F1)},
    };
    for (const auto& k : keys)
        EXPECT_EQ(get<QAction>(k.item)->shortcut(), k.key) << k.item;
    // The captions stay as they are.
    EXPECT_EQ(get<QAction>("m12")->text(), "Open Output.dat");

    auto* space = get<QAction>("startStopKey");
    EXPECT_EQ(space->shortcut(), QKeySequence(Qt::Key_Space));
    // No run is open, so the key has to leave playback at 0.
    space->trigger(); // nothing to play yet
    EXPECT_EQ(window->viewer().playback().ianim, 0);
    openOutput(5);
    space->trigger();
    EXPECT_EQ(window->viewer().playback().ianim, 1);
    EXPECT_EQ(firstLine(get<QPlainTextEdit>("Text1")).substr(3), msg::DoingAnimation);
    space->trigger();
    EXPECT_EQ(window->viewer().playback().ianim, 0);
    EXPECT_EQ(firstLine(get<QPlainTextEdit>("Text1")).substr(3), msg::AnimationStopped);

    // The version is joined to the text by the compiler, so the macro has to be a string literal.
    EXPECT_TRUE(MainWindow::aboutText().startsWith("Granoscope " GRANOSCOPE_VERSION));
}

TEST(WindowCommandLine, ResetSettingsIsAnOptionOfItsOwn)
{
    EXPECT_TRUE(parseCommandLine({"--reset-settings"}).resetSettings);
    EXPECT_FALSE(parseCommandLine({}).resetSettings);
    EXPECT_EQ(parseCommandLine({"--reset-settings"}).error, "");
}

} // namespace
} // namespace granoscope::testing
