// SPDX-License-Identifier: MIT
// One picture of the viewer as a file at any size, as a bitmap or a vector
// file: the window's size gives the window's frame itself, other sizes are
// drawn anew (not enlarged), and a failed write leaves nothing behind.

#include "export/picture_writer.h"
#include "viewer/picture_taking.h"
#include "picture_compare.h"
#include "render_command_support.h"
#include "render/scene_renderer.h"
#include "viewer_test_support.h"

#include <QFile>
#include <QImage>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace granoscope {
namespace {

using testing::FakeHost;
using testing::matchingBlocks;
using testing::readText;
using testing::TempDir;
using testing::toolSucceeds;

namespace fs = std::filesystem;

constexpr int Size = Viewer::PictureSize;
const std::string Examples = std::string(GRANOSCOPE_SOURCE_DIR) + "/examples/";

std::set<std::string> namesIn(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().string());
    return names;
}

TEST(PictureFormatForPath, TakesTheExtensionInAnyCase)
{
    struct Case {
        const char* path;
        std::optional<PictureFormat> format;
    } cases[] = {
        {"a.bmp", PictureFormat::Bmp},   {"/x/y/picture.PNG", PictureFormat::Png},
        {"fig.Svg", PictureFormat::Svg}, {"dir.d/fig.pdf", PictureFormat::Pdf},
        {"fig.svg.txt", std::nullopt},   {"fig", std::nullopt},
        {"dir.png/fig", std::nullopt},   {"fig.jpeg", std::nullopt},
        {"fig.", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pictureFormatForPath(c.path), c.format) << c.path;
}

// The example's first step with force lines, as the window shows it.
class PictureFile : public ::testing::Test {
  protected:
    void SetUp() override
    {
        viewer.load();
        host.chooseFile(Examples + "out-ex.dat");
        viewer.openOutputFile();
        ASSERT_TRUE(viewer.outputOpen());
        viewer.option2Click();
    }

    FakeHost host;
    Viewer viewer{host, fs::temp_directory_path().string()};
    TempDir dir;
};

TEST_F(PictureFile, WindowSizeBitmapsAreTheWindowsFrame)
{
    const std::string frame = dir.file("frame.bmp");
    ASSERT_EQ(viewer.writePicture(frame), "");
    const std::string bmp = dir.file("picture.bmp"), png = dir.file("picture.png");
    ASSERT_EQ(writePicture(viewer, bmp, PictureFormat::Bmp, Size, false), "");
    ASSERT_EQ(writePicture(viewer, png, PictureFormat::Png, Size, false), "");
    EXPECT_EQ(readText(bmp), readText(frame));
    const QImage decoded(QString::fromStdString(png));
    EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGB32), viewer.pictureImage());
}

// Twice the window's size: the scene drawn on 1066 pixels, lines two pixels
// wide wherever they fall, not each pixel of the window's picture doubled.
TEST_F(PictureFile, LargerBitmapIsDrawnAtItsSize)
{
    const int big = 2 * Size;
    for (bool antialias : {false, true}) {
        const std::string png = dir.file(antialias ? "smooth.png" : "big.png");
        ASSERT_EQ(writePicture(viewer, png, PictureFormat::Png, big, antialias), "");
        const QImage image =
            QImage(QString::fromStdString(png)).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(image.size(), QSize(big, big));
        const QImage down =
            image.scaled(Size, Size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_GE(matchingBlocks(viewer.pictureImage(), down), 0.97) << antialias;
        long long mixed = 0;
        for (int y = 0; y < big; y += 2)
            for (int x = 0; x < big; x += 2) {
                const QRgb p = image.pixel(x, y);
                mixed += image.pixel(x + 1, y) != p || image.pixel(x, y + 1) != p ||
                         image.pixel(x + 1, y + 1) != p;
            }
        EXPECT_GT(mixed, 1000) << antialias;
    }
    // Lines twice as long and twice as wide: four times the black pixels.
    auto black = [](const QImage& image) {
        long long n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += (image.pixel(x, y) & 0xffffffu) == 0;
        return n;
    };
    const double ratio = static_cast<double>(black(renderPicture(viewer, big, false))) /
                         black(viewer.pictureImage());
    EXPECT_GT(ratio, 3.2);
    EXPECT_LT(ratio, 4.8);
}

// Smooth edges blend the colours they part, and the grains are filled as
// polygons where no flood fill could find a closed outline: about as much of
// the picture is fill colour as with the flood fill.
TEST_F(PictureFile, SmoothEdgesBlendAndGrainsStayFilled)
{
    const int big = 2 * Size;
    const QImage sharp = renderPicture(viewer, big, false);
    const QImage smooth = renderPicture(viewer, big, true);
    ASSERT_EQ(smooth.size(), QSize(big, big));
    std::set<QRgb> plain;
    for (int n = 0; n < 16; ++n)
        plain.insert(0xff000000u | QBColor(n));
    plain.insert(0xff000000u | GrainFillColour);
    auto count = [&](const QImage& image, auto&& take) {
        long long n = 0;
        for (int y = 0; y < big; ++y)
            for (int x = 0; x < big; ++x)
                n += take(image.pixel(x, y) | 0xff000000u);
        return n;
    };
    const auto blended = [&](QRgb c) { return plain.count(c) == 0; };
    const auto filled = [](QRgb c) { return c == (0xff000000u | GrainFillColour); };
    EXPECT_EQ(count(sharp, blended), 0);
    EXPECT_GT(count(smooth, blended), static_cast<long long>(big) * big / 100);
    const double fillShare = static_cast<double>(count(smooth, filled)) / count(sharp, filled);
    EXPECT_GT(fillShare, 0.9);
    EXPECT_LT(fillShare, 1.1);
}

TEST_F(PictureFile, VectorFilesRasteriseLikeTheWindow)
{
    const int big = 2 * Size;
    const std::string svg = dir.file("picture.svg"), pdf = dir.file("picture.pdf");
    ASSERT_EQ(writePicture(viewer, svg, PictureFormat::Svg, big, false), "");
    ASSERT_EQ(writePicture(viewer, pdf, PictureFormat::Pdf, big, false), "");
    EXPECT_NE(readText(svg).find("width=\"1066"), std::string::npos);
    const QString side = QString::number(Size);
    if (!QStandardPaths::findExecutable("rsvg-convert").isEmpty()) {
        const std::string raster = dir.file("svg.png");
        ASSERT_TRUE(toolSucceeds("rsvg-convert",
                                 {"-w", side, "-h", side, "-o", QString::fromStdString(raster),
                                  QString::fromStdString(svg)}));
        EXPECT_GE(matchingBlocks(viewer.pictureImage(), QImage(QString::fromStdString(raster))),
                  0.98);
    }
    if (!QStandardPaths::findExecutable("pdftoppm").isEmpty()) {
        const std::string stem = dir.file("pdf");
        ASSERT_TRUE(
            toolSucceeds("pdftoppm", {"-png", "-singlefile", "-scale-to", side,
                                      QString::fromStdString(pdf), QString::fromStdString(stem)}));
        EXPECT_GE(
            matchingBlocks(viewer.pictureImage(), QImage(QString::fromStdString(stem + ".png"))),
            0.98);
    }
}

// A write that fails says why and leaves the folder as it was: no file under
// the name, no temporary file beside it.
TEST_F(PictureFile, FailedWritesLeaveNothing)
{
    const std::string inside = dir.file("taken");
    fs::create_directory(inside); // a folder stands under the name
    const std::set<std::string> before = namesIn(dir.path());
    for (PictureFormat f :
         {PictureFormat::Bmp, PictureFormat::Png, PictureFormat::Svg, PictureFormat::Pdf}) {
        const std::string missing = dir.file("no-such-folder/picture") + pictureExtension(f);
        EXPECT_NE(writePicture(viewer, missing, f, Size, false), "");
        EXPECT_NE(writePicture(viewer, inside, f, 2 * Size, true), "");
        EXPECT_TRUE(fs::is_directory(inside));
        for (int size : {MinPictureSize - 1, MaxPictureSize + 1, 0}) {
            const std::string path = dir.file("sized") + pictureExtension(f);
            EXPECT_NE(writePicture(viewer, path, f, size, false), "") << size;
        }
        EXPECT_EQ(namesIn(dir.path()), before);
    }
}

} // namespace
} // namespace granoscope
