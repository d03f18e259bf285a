// SPDX-License-Identifier: MIT
// Line widths as a chosen scale of the window's (--line-scale and the export
// dialog's field), and "Export frames...": frames named by a prefix in a
// folder, in a format and a size of their own, leaving "Successive bmps" as
// it was.

#include "viewer_test_support.h"

#include "cli/render_options.h"
#include "export/picture_writer.h"
#include "viewer/picture_taking.h"
#include "viewer/messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace granoscope::testing {
namespace {

void openRunWithLines(ViewerHarness& h)
{
    h.openTwoStepRun();
    h.viewer.option2Click();
}

TEST(LineScale, TheDefaultIsTheSizeOver533AndAChosenScaleThinsTheLines)
{
    ViewerHarness h;
    openRunWithLines(h);
    const QImage asSized = renderPicture(h.viewer, 1066, false);
    h.viewer.setLineScale(2.0); // 1066 / 533
    EXPECT_TRUE(samePicture(renderPicture(h.viewer, 1066, false), asSized));
    h.viewer.setLineScale(1.0);
    const QImage thin = renderPicture(h.viewer, 1066, false);
    EXPECT_FALSE(samePicture(thin, asSized));
    // The force lines are light red; at half the scale they cover less.
    EXPECT_LT(countColour(thin, 0xff0000), countColour(asSized, 0xff0000));
    EXPECT_GT(countColour(thin, 0xff0000), 0);
    // At the window's own size, a scale of 1 is the window's picture.
    EXPECT_TRUE(
        samePicture(renderPicture(h.viewer, Viewer::PictureSize, false), h.viewer.pictureImage()));
}

TEST(LineScale, TheRenderOptionTakesANumberAbove0UpTo64)
{
    EXPECT_FALSE(parseRenderArgs({"o.dat"}).options.lineScale);
    EXPECT_EQ(parseRenderArgs({"--line-scale", "1.5", "o.dat"}).options.lineScale, 1.5);
    EXPECT_EQ(parseRenderArgs({"--line-scale=64", "o.dat"}).options.lineScale, 64.0);
    for (const char* bad : {"0", "-1", "65", "abc", "1,5", ""}) {
        const ParseResult r = parseRenderArgs({"--line-scale", bad, "o.dat"});
        EXPECT_EQ(r.action, ParseResult::Action::UsageError) << bad;
        EXPECT_NE(r.error.find("--line-scale"), std::string::npos) << r.error;
    }
}

TEST(ExportFrames, FramesGoWhereAndAsChosenAndSuccessiveBmpsStaysAsItWas)
{
    ViewerHarness h;
    openRunWithLines(h);
    Viewer::FrameExport e;
    e.folder = h.dir.file("figures");
    std::filesystem::create_directories(e.folder);
    e.prefix = "pour-";
    e.format = FrameFormat::Png;
    e.size = 300;
    h.viewer.exportFramesAs(e);
    // As "Successive bmps": every shown frame until the file ends, the last step not.
    EXPECT_EQ(h.host.lastMessage(), msg::framesExported(1, e.folder));
    const QImage frame(QString::fromStdString(e.folder + "/pour-1001.png"));
    EXPECT_EQ(frame.size(), QSize(300, 300));
    EXPECT_FALSE(std::filesystem::exists(e.folder + "/pour-1002.png"));
    EXPECT_FALSE(std::filesystem::exists(h.dir.file("temp1001.bmp")));

    e.format = FrameFormat::Svg;
    e.lineScale = 0.5;
    h.viewer.exportFramesAs(e);
    EXPECT_TRUE(std::filesystem::exists(e.folder + "/pour-1001.svg"));

    h.viewer.successiveBmps();
    const QImage bmp(QString::fromStdString(h.dir.file("temp1001.bmp")));
    EXPECT_EQ(bmp.size(), QSize(Viewer::PictureSize, Viewer::PictureSize));
    EXPECT_FALSE(std::filesystem::exists(e.folder + "/pour-1002.png"));
}

} // namespace
} // namespace granoscope::testing
