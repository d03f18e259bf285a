// SPDX-License-Identifier: MIT
// SVG and PDF pictures of the bundled example, rasterised by real renderers
// (rsvg-convert, pdftoppm) and compared with the window's bitmap: both are
// averaged over 4 x 4-pixel blocks, since a renderer's smooth edges differ
// pixel by pixel, and at least 98 % of the blocks must lie within 15 % colour
// distance.

#include "render/image_surface.h"
#include "render/scene_renderer.h"
#include "render/vector_surface.h"
#include "render/view_math.h"
#include "picture_compare.h"
#include "viewer_test_support.h"

#include <QImage>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

namespace granoscope {
namespace {

using testing::FakeHost;
using testing::matchingBlocks;
using testing::TempDir;
using testing::toolSucceeds;

namespace fs = std::filesystem;

constexpr int Size = Viewer::PictureSize;

const std::string Examples = std::string(GRANOSCOPE_SOURCE_DIR) + "/examples/";

struct SceneCase {
    const char* name;
    std::function<void(Viewer&, FakeHost&)> setUp;
};

std::ostream& operator<<(std::ostream& os, const SceneCase& c)
{
    return os << c.name;
}

// The example's first step as the window shows it, with the case's options.
class VectorPicture : public ::testing::TestWithParam<SceneCase> {
  protected:
    void SetUp() override
    {
        viewer.load();
        host.chooseFile(Examples + "out-ex.dat");
        viewer.openOutputFile();
        ASSERT_TRUE(viewer.outputOpen());
        GetParam().setUp(viewer, host);
    }

    FakeHost host;
    Viewer viewer{host, fs::temp_directory_path().string()};
    TempDir dir;
};

TEST_P(VectorPicture, SvgRasterisedMatchesTheBitmap)
{
    if (QStandardPaths::findExecutable("rsvg-convert").isEmpty())
        GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
    SvgSurface svg(Size, 1.0);
    viewer.drawPicture(svg);
    const std::string file = dir.file("picture.svg"), png = dir.file("svg.png");
    ASSERT_EQ(svg.write(file), "");
    ASSERT_TRUE(toolSucceeds("rsvg-convert",
                             {"-w", QString::number(Size), "-h", QString::number(Size), "-o",
                              QString::fromStdString(png), QString::fromStdString(file)}));
    const QImage raster(QString::fromStdString(png));
    ASSERT_EQ(raster.size(), QSize(Size, Size));
    const double share = matchingBlocks(viewer.pictureImage(), raster);
    RecordProperty("matching_blocks", std::to_string(share));
    EXPECT_GE(share, 0.98);
}

TEST_P(VectorPicture, PdfRasterisedMatchesTheBitmap)
{
    if (QStandardPaths::findExecutable("pdftoppm").isEmpty())
        GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
    PdfSurface pdf(Size, 1.0);
    viewer.drawPicture(pdf);
    const std::string file = dir.file("picture.pdf"), stem = dir.file("pdf");
    ASSERT_EQ(pdf.write(file), "");
    ASSERT_TRUE(
        toolSucceeds("pdftoppm", {"-png", "-singlefile", "-scale-to", QString::number(Size),
                                  QString::fromStdString(file), QString::fromStdString(stem)}));
    const QImage raster(QString::fromStdString(stem + ".png"));
    ASSERT_EQ(raster.size(), QSize(Size, Size));
    const double share = matchingBlocks(viewer.pictureImage(), raster);
    RecordProperty("matching_blocks", std::to_string(share));
    EXPECT_GE(share, 0.98);
}

// Painted without smoothing at the window's size, the vector picture is the
// bitmap but for the edges of fills under outlines and the glyphs' places.
TEST_P(VectorPicture, PaintedUnsmoothedMatchesTheBitmap)
{
    VectorSurface s(Size, 1.0);
    viewer.drawPicture(s);
    EXPECT_GE(matchingBlocks(viewer.pictureImage(), s.toImage(false)), 0.98);
}

// Drawing another picture leaves the run as it was: the window's picture and
// the reference angles do not change.
TEST_P(VectorPicture, LeavesTheRunAsItWas)
{
    const QImage before = viewer.pictureImage();
    const auto angref = viewer.model().angref;
    VectorSurface s(Size, 1.0);
    viewer.drawPicture(s);
    viewer.drawPicture(s);
    EXPECT_EQ(viewer.pictureImage(), before);
    EXPECT_EQ(viewer.model().angref, angref);
}

INSTANTIATE_TEST_SUITE_P(
    Example, VectorPicture,
    ::testing::Values(SceneCase{"combined_fill", [](Viewer&, FakeHost&) {}},
                      SceneCase{"force_lines", [](Viewer& v, FakeHost&) { v.option2Click(); }},
                      SceneCase{"combined_periodic",
                                [](Viewer& v, FakeHost& h) {
                                    h.answer("226"); // the container's width
                                    h.answer("0");
                                    v.periodicOn();
                                }},
                      SceneCase{"zoomed_normal_bars",
                                [](Viewer& v, FakeHost&) {
                                    v.viewNormal();
                                    v.barOn();
                                    v.zoomIn();
                                    v.zoomIn();
                                }},
                      SceneCase{"zoomed_grain_numbers_force_lines",
                                [](Viewer& v, FakeHost&) {
                                    v.option2Click();
                                    for (int i = 0; i < 3; ++i)
                                        v.stepByStep();
                                    v.zoomIn();
                                    v.panDown();
                                    v.grainNumbersOn();
                                }}),
    [](const ::testing::TestParamInfo<SceneCase>& info) { return std::string(info.param.name); });

// The dark-weighted mean position across a line, in pixels of a picture
// drawn `scale` times larger: of the rows of column `at` (horizontal) or the
// columns of row `at` (vertical), from `from` to `to` (all in the picture's
// pixels); a pixel counts at its middle.
double lineMiddle(const QImage& image, int scale, bool horizontal, int at, int from, int to)
{
    double weight = 0, sum = 0;
    const int across = at * scale + scale / 2;
    for (int k = from * scale; k < (to + 1) * scale; ++k) {
        const QRgb p = horizontal ? image.pixel(across, k) : image.pixel(k, across);
        const double dark = 255 - qGray(p);
        weight += dark;
        sum += dark * (k + 0.5) / scale;
    }
    return weight > 0 ? sum / weight : -1;
}

// The lines of an SVG or PDF picture lie where the bitmap's lie, not half a
// pixel off: one pixel wide, drawn as a line and as polylines, horizontal at
// y = 30 and vertical at x = 70 in a 100-pixel window, rasterised at the
// four times the picture's size (a renderer snaps thin lines to its pixels:
// a quarter of a pixel at most, then). The bitmap inks row 30 and column 70,
// whose middles are 30.5 and 70.5.
TEST(VectorPictureLines, LieWhereTheBitmapsLinesLie)
{
    constexpr int Side = 100, Scale = 4;
    const auto draw = [](Surface& s, bool asPolylines) {
        s.setForeColor(0);
        s.setDrawWidth(1);
        if (asPolylines) {
            const float hx[] = {10, 50, 90}, hy[] = {30, 30, 30};
            s.polylines(hx, hy, 3);
            const float vx[] = {70, 70, 70}, vy[] = {50, 70, 90};
            s.polylines(vx, vy, 3);
        } else {
            s.line(10, 30, 90, 30);
            s.line(70, 50, 70, 90);
        }
    };
    for (const bool asPolylines : {false, true}) {
        SCOPED_TRACE(asPolylines ? "polylines" : "lines");
        ImageSurface bitmap(Side, Side);
        bitmap.setWindow({0, 0, Side, Side});
        draw(bitmap, asPolylines);
        const QImage reference = bitmap.snapshot();
        ASSERT_NEAR(lineMiddle(reference, 1, true, 40, 20, 40), 30.5, 1e-9);
        ASSERT_NEAR(lineMiddle(reference, 1, false, 80, 60, 80), 70.5, 1e-9);

        TempDir dir;
        std::vector<std::pair<std::string, QImage>> pictures;
        if (!QStandardPaths::findExecutable("rsvg-convert").isEmpty()) {
            SvgSurface svg(Side, 1.0);
            svg.setWindow({0, 0, Side, Side});
            draw(svg, asPolylines);
            const std::string file = dir.file("p.svg"), png = dir.file("svg.png");
            ASSERT_EQ(svg.write(file), "");
            ASSERT_TRUE(toolSucceeds("rsvg-convert",
                                     {"-w", QString::number(Side * Scale), "-h",
                                      QString::number(Side * Scale), "-o",
                                      QString::fromStdString(png), QString::fromStdString(file)}));
            pictures.emplace_back("SVG", QImage(QString::fromStdString(png)));
        }
        if (!QStandardPaths::findExecutable("pdftoppm").isEmpty()) {
            PdfSurface pdf(Side, 1.0);
            pdf.setWindow({0, 0, Side, Side});
            draw(pdf, asPolylines);
            const std::string file = dir.file("p.pdf"), stem = dir.file("pdf");
            ASSERT_EQ(pdf.write(file), "");
            ASSERT_TRUE(toolSucceeds(
                "pdftoppm", {"-png", "-singlefile", "-scale-to", QString::number(Side * Scale),
                             QString::fromStdString(file), QString::fromStdString(stem)}));
            pictures.emplace_back("PDF", QImage(QString::fromStdString(stem + ".png")));
        }
        if (pictures.empty())
            GTEST_SKIP() << "neither rsvg-convert nor pdftoppm is installed";
        for (const auto& [kind, raster] : pictures) {
            SCOPED_TRACE(kind);
            ASSERT_EQ(raster.size(), QSize(Side * Scale, Side * Scale));
            EXPECT_NEAR(lineMiddle(raster, Scale, true, 40, 20, 40), 30.5, 0.2);
            EXPECT_NEAR(lineMiddle(raster, Scale, false, 80, 60, 80), 70.5, 0.2);
        }
    }
}

// A packing of 10,000 discs of a pixel or so, as a run of 50,000 elements
// shows them: each grain's outline and fill go into the file once, with the
// corners a tenth of a pixel off the line left out (over twice the bytes
// otherwise), and it still rasterises like the bitmap: outlines a pixel wide
// round discs of two, smooth on one side and sharp on the other, leave a few
// more blocks apart than a packing of larger grains.
TEST(VectorPictureDense, TinyDiscsStayCompactAndMatchTheBitmap)
{
    constexpr int Side = 100;
    ParticleModel m;
    int e = 0;
    for (int gy = 0; gy < Side; ++gy)
        for (int gx = 0; gx < Side; ++gx) {
            ++e;
            m.nelg[e] = 1;
            m.ielong[e] = 0;
            m.xe[e] = gx + 0.5 + 0.05 * std::sin(e);
            m.ye[e] = gy + 0.5 + 0.05 * std::cos(e);
            m.rad[e] = 0.4 + 0.05 * std::sin(3.0 * e);
            m.ang[e] = m.angref[e] = 0;
            m.ndiv[e] = 20;
        }
    m.ng1 = m.ngrain = m.nel1 = m.nelem = e;
    m.setContainer(0, Side, 0, Side);
    const FitResult f = fitView(0, Side, 0, Side, Size, Size, 0.05);
    SceneOptions o; // combined outlines, filled
    ImageSurface bitmap(Size, Size);
    SvgSurface svg(Size, 1.0);
    for (Surface* s : std::initializer_list<Surface*>{&bitmap, &svg}) {
        s->setWindow(f.window);
        DrawPoints p;
        ParticleModel copy = m;
        drawScene(*s, copy, o, p);
    }
    const QByteArray bytes = svg.encode();
    RecordProperty("bytes_per_disc", std::to_string(bytes.size() / e));
    EXPECT_LT(bytes.size(), 600 * e);
    if (QStandardPaths::findExecutable("rsvg-convert").isEmpty())
        GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed";
    TempDir dir;
    const std::string file = dir.write("dense.svg", bytes.toStdString()),
                      png = dir.file("dense.png");
    ASSERT_TRUE(toolSucceeds("rsvg-convert",
                             {"-w", QString::number(Size), "-h", QString::number(Size), "-o",
                              QString::fromStdString(png), QString::fromStdString(file)}));
    EXPECT_GE(matchingBlocks(bitmap.snapshot(), QImage(QString::fromStdString(png))), 0.96);
}

// A picture that cannot be written says why and leaves no file.
TEST(VectorPictureFile, UnwritablePathGivesAReason)
{
    TempDir dir;
    const std::string missing = dir.file("no-such-folder/picture");
    SvgSurface svg(Size, 1.0);
    PdfSurface pdf(Size, 1.0);
    EXPECT_NE(svg.write(missing + ".svg"), "");
    EXPECT_NE(pdf.write(missing + ".pdf"), "");
    EXPECT_FALSE(fs::exists(missing + ".svg"));
    EXPECT_FALSE(fs::exists(missing + ".pdf"));
}

} // namespace
} // namespace granoscope
