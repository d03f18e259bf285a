// SPDX-License-Identifier: MIT
// Animation > "Export frames...": after the divider, and a warning before
// frames would be overwritten.

#include "window_fixture.h"

#include "app/export_frames_dialog.h"
#include "viewer/messages.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QFileInfo>
#include <QMenu>

namespace granoscope::testing {
namespace {

TEST_F(WindowTest, ExportFramesWarnsBeforeOverwritingAndThenWrites)
{
    const auto newest = [this] {
        const std::string line = firstLine(get<QPlainTextEdit>("Text1"));
        return line.substr(line.find(']') + 1);
    };
    const QList<QAction*> items = get<QMenu>("m3")->actions();
    ASSERT_GE(items.size(), 2);
    EXPECT_EQ(items.back()->objectName(), "mExportFrames");
    EXPECT_TRUE(items[items.size() - 2]->isSeparator());

    openOutput(3);
    Viewer::FrameExport e;
    e.folder = dir.filePath("frames").toStdString();
    QDir().mkpath(QString::fromStdString(e.folder));
    e.prefix = "f";
    e.format = FrameFormat::Png;
    e.size = 200;
    window->host().presetExport(e);
    get<QAction>("mExportFrames")->trigger();
    EXPECT_EQ(window->host().overwriteQuestions(), 0);
    EXPECT_EQ(framesThatExist(e).size(), 2);
    EXPECT_EQ(newest(), msg::framesExported(2, e.folder));

    // Again into the same names: asked first; "No" writes nothing.
    const QDateTime written =
        QFileInfo(QString::fromStdString(e.folder + "/f1001.png")).lastModified();
    const long long messages = window->viewer().nmsg();
    window->host().presetExport(e);
    window->host().presetOverwrite(false);
    get<QAction>("mExportFrames")->trigger();
    EXPECT_EQ(window->host().overwriteQuestions(), 1);
    EXPECT_EQ(window->viewer().nmsg(), messages);
    EXPECT_EQ(QFileInfo(QString::fromStdString(e.folder + "/f1001.png")).lastModified(), written);

    // Other names in the folder are no reason to ask.
    e.prefix = "g";
    window->host().presetExport(e);
    get<QAction>("mExportFrames")->trigger();
    EXPECT_EQ(window->host().overwriteQuestions(), 1);
    e.prefix = "f";
    window->host().presetExport(e);
    window->host().presetOverwrite(true);
    get<QAction>("mExportFrames")->trigger();
    EXPECT_EQ(window->host().overwriteQuestions(), 2);
    EXPECT_EQ(newest(), msg::framesExported(2, e.folder));
}

// The dialog shows a folder path of a usual length whole, from its start:
// the export goes where the user can read.
TEST_F(WindowTest, ExportFramesDialogShowsTheWholeFolder)
{
    Viewer::FrameExport e;
    e.folder = "/home/researcher/simulations/shear-cell/run-17"; // 46 characters
    ExportFramesDialog dialog(e, window.get());
    dialog.show();
    QApplication::processEvents();
    const auto* folder = dialog.findChild<QLineEdit*>("exportFolder");
    ASSERT_NE(folder, nullptr);
    EXPECT_GE(folder->width(),
              folder->fontMetrics().horizontalAdvance(QString::fromStdString(e.folder)) + 8);
}

} // namespace
} // namespace granoscope::testing
