// SPDX-License-Identifier: MIT
// The window's ways of saving what it shows: File > "Save picture as...",
// Animation > "Save movie...", and View > "Force key", which they carry.

#include "window_fixture.h"

#include "../movie_support.h"
#include "app/progress_dialog.h"
#include "viewer/messages.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace granoscope::testing {
namespace {

// Offered once a picture is drawn, as "Print" is; writes the picture at the
// size typed into the prompt and says so in the message box.
TEST_F(WindowTest, SavePictureWritesTheSizeTypedAndLogsIt)
{
    QAction* item = get<QAction>("mSavePicture");
    EXPECT_FALSE(item->isEnabled());
    openInput();
    EXPECT_TRUE(item->isEnabled());
    const std::string path = dir.filePath("figure.png").toStdString();
    window->host().presetSaveFile(path);
    window->host().presetText("1024");
    item->trigger();
    EXPECT_EQ(QImage(QString::fromStdString(path)).size(), QSize(1024, 1024));
    EXPECT_EQ(firstLine(get<QPlainTextEdit>("Text1")),
              msg::logLine(window->viewer().nmsg(), msg::pictureWritten(path, 1024)));
}

// The save dialog has a row for the line scale; the size prompt stays as it
// is. A 1066-pixel picture is drawn by default with lines twice the window's
// (1066 / 533), so a scale of 2 gives that picture again and 1 thinner lines.
TEST_F(WindowTest, TheSaveDialogsLineScaleDrawsThePictureAtThatScale)
{
    openInput();
    const QString byDefault = dir.filePath("default.png");
    window->host().presetSaveFile(byDefault.toStdString());
    window->host().presetText("1066");
    get<QAction>("mSavePicture")->trigger();

    double startedAt = -1;
    const auto saveWith = [&](const QString& path, double scale) {
        QTimer::singleShot(0, window.get(), [&, path, scale] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr)
                return;
            auto* field = dialog->findChild<QDoubleSpinBox*>("saveLineScale");
            if (field == nullptr) {
                dialog->reject();
                return;
            }
            startedAt = field->value();
            field->setValue(scale);
            dialog->selectFile(path);
            QMetaObject::invokeMethod(dialog, "accept");
        });
        window->host().presetText("1066");
        get<QAction>("mSavePicture")->trigger();
    };
    const QString two = dir.filePath("two.png"), one = dir.filePath("one.png");
    saveWith(two, 2);
    EXPECT_EQ(startedAt, 0); // "size / 533"
    saveWith(one, 1);
    EXPECT_EQ(startedAt, 2); // the scale chosen last
    const QImage shown(byDefault);
    ASSERT_EQ(shown.size(), QSize(1066, 1066));
    EXPECT_EQ(QImage(two), shown);
    const QImage thin(one);
    ASSERT_EQ(thin.size(), QSize(1066, 1066));
    // The ink of the outlines (the grey pixels: the fills are coloured) goes
    // with their width: half as wide, well under three quarters of the ink.
    const auto ink = [](const QImage& image) {
        long long n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QRgb p = image.pixel(x, y); qRed(p) == qGreen(p) && qGreen(p) == qBlue(p))
                    n += 255 - qRed(p);
        return n;
    };
    EXPECT_LT(ink(thin), ink(shown) * 3 / 4);
    // The messages are those of the prompt's sizes, as without the field.
    EXPECT_EQ(firstLine(get<QPlainTextEdit>("Text1")),
              msg::logLine(window->viewer().nmsg(), msg::pictureWritten(one.toStdString(), 1066)));
}

// The menu item runs the export with the bitmap series' progress dialog, whose
// "cancel" leaves a movie of the frames written so far; the window is usable again.
TEST_F(WindowTest, SaveMovieRunsTheProgressDialogAndItsCancelKeepsTheFramesSoFar)
{
    if (!haveFfmpegTools())
        GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    openOutput(5);
    EXPECT_TRUE(get<QAction>("mSaveMovie")->isEnabled());
    const std::string movie = dir.filePath("run.mp4").toStdString();
    window->host().presetSaveFile(movie);
    bool windowDisabled = false;
    QTimer::singleShot(0, window.get(), [&] {
        auto* dialog = window->host().progressDialog();
        ASSERT_NE(dialog, nullptr);
        windowDisabled = !window->isEnabled();
        QTest::mouseClick(dialog->findChild<QPushButton*>("Command1"), Qt::LeftButton);
    });
    get<QAction>("mSaveMovie")->trigger();

    EXPECT_TRUE(windowDisabled);
    EXPECT_TRUE(window->isEnabled());
    EXPECT_EQ(window->host().progressDialog(), nullptr);
    EXPECT_EQ(firstLine(get<QPlainTextEdit>("Text1")),
              msg::logLine(window->viewer().nmsg(), msg::movieWritten(movie, 1)));
    const auto probe = probeMovie(movie);
    ASSERT_TRUE(probe);
    EXPECT_NE(probe->find("nb_read_frames=1"), std::string::npos) << *probe;
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("temp1001.bmp")));
}

// The View menu's toggle redraws the picture with the key and without it, and
// carries the viewer's check mark.
TEST_F(WindowTest, ForceKeyToggleRedrawsThePictureAndShowsItsCheckMark)
{
    openOutput(3);
    QAction* item = get<QAction>("mForceKey");
    EXPECT_TRUE(item->isCheckable());
    EXPECT_FALSE(item->isChecked());
    const auto shown = [&] {
        return get<QWidget>("Picture1")->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage without = shown();

    item->trigger();
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(window->viewer().controls().mForceKey);
    const QImage with = shown();
    EXPECT_NE(with, without);
    EXPECT_EQ(with, window->viewer().pictureImage().convertToFormat(QImage::Format_RGB32));

    item->trigger();
    EXPECT_FALSE(item->isChecked());
    EXPECT_EQ(shown(), without);
}

} // namespace
} // namespace granoscope::testing
