// SPDX-License-Identifier: MIT
// granoscope-render --size, --antialias and --format svg|pdf: frames drawn at
// any size, with smooth edges, or as vector files, each looking like the
// window's frame; the default frames stay the window's pictures byte for byte.

#include "cli/render_options.h"
#include "movie_support.h"
#include "picture_compare.h"
#include "render_command_support.h"
#include "viewer_test_support.h"

#include <QImage>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace granoscope {
namespace {

using testing::CommandResult;
using testing::matchingBlocks;
using testing::readText;
using testing::run;
using testing::TempDir;
using testing::toolSucceeds;

namespace fs = std::filesystem;

const std::string Example = std::string(GRANOSCOPE_SOURCE_DIR) + "/examples/out-ex.dat";

TEST(RenderPictureArgs, SizesOutsideTheRangeAreUsageErrors)
{
    // The message up to the refused value. The loop adds that value in quotes, so every refusal
    // must share this wording, whether the text is out of range or no whole number.
    const std::string expected = "granoscope-render: --size: expected a whole number of pixels "
                                 "from 64 to 8192, got ";
    // 63 and 8193 lie one step outside the range. "-533" must be taken as the option's value
    // although it begins with a dash, "533px", "12.5" and "1e3" must not pass on their leading
    // digits, and the twenty nines exceed a 64-bit integer.
    for (const char* size : {"0", "100000", "63", "8193", "-533", "533px", "12.5", "1e3", "big",
                             "99999999999999999999"}) {
        SCOPED_TRACE(size);
        const CommandResult r = run({"--size", size, "o.dat"});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, expected + "\"" + size + "\" (see --help)\n");
    }
    // The input file comes first here, so nothing follows --size that could be taken for its
    // value.
    const CommandResult noValue = run({"o.dat", "--size"});
    EXPECT_EQ(noValue.status, 2);
    EXPECT_EQ(noValue.err, "granoscope-render: option --size needs a value (see --help)\n");
    const CommandResult format = run({"--format", "eps", "o.dat"});
    EXPECT_EQ(format.status, 2);
    EXPECT_EQ(format.err,
              "granoscope-render: --format: expected bmp|png|svg|pdf, got \"eps\" (see --help)\n");
}

TEST(RenderPictureArgs, SizeSmoothingAndVectorFormats)
{
    // Each row holds arguments and the options they must give. Rows without --size expect 533,
    // those without --format expect Bmp; 64 and 8192 are the ends of the range and still accepted.
    // Both "--size 64" and "--size=8192" spellings occur.
    struct Case {
        std::vector<std::string> args;
        int size;
        bool antialias;
        FrameFormat format;
    } cases[] = {
        {{"o.dat"}, 533, false, FrameFormat::Bmp},
        {{"--size", "64", "o.dat"}, 64, false, FrameFormat::Bmp},
        {{"--size=8192", "--antialias", "--format", "png", "o.dat"}, 8192, true, FrameFormat::Png},
        {{"--format", "svg", "--size", "1066", "o.dat"}, 1066, false, FrameFormat::Svg},
        {{"--format=pdf", "o.dat"}, 533, false, FrameFormat::Pdf},
    };
    for (const Case& c : cases) {
        // The leading :: reaches GoogleTest's namespace; a plain testing:: here means
        // granoscope::testing, which holds the helpers.
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const ParseResult r = parseRenderArgs(c.args);
        ASSERT_EQ(r.action, ParseResult::Action::Run) << r.error;
        EXPECT_EQ(r.options.size, c.size);
        EXPECT_EQ(r.options.antialias, c.antialias);
        EXPECT_EQ(r.options.format, c.format);
    }
}

// The example's first frame with force lines, as the window's frame and as
// the options ask for it.
class RenderPicture : public ::testing::Test {
  protected:
    // Renders into a folder named after the call and returns the path of the file found there.
    // Give each call within a test its own name, or the folder may hold more than one frame.
    std::string frame(const std::vector<std::string>& options, const std::string& name)
    {
        const std::string folder = dir.file(name);
        std::vector<std::string> args = {"--contacts", "lines", "--first", "--out", folder};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(Example);
        const CommandResult r = run(args);
        // ASSERT_EQ can't be used here: it leaves with a bare return, and this function returns a
        // string.
        EXPECT_EQ(r.status, 0) << r.err;
        std::string file;
        // The file name isn't assumed, so callers can check it themselves. With --first one frame
        // is expected; of several, the last one listed would win, in no fixed order.
        for (const auto& e : fs::directory_iterator(folder))
            file = e.path().string();
        return file;
    }
    QImage window()
    {
        // One pixel format for the reference, so that its colours compare directly with those of
        // other pictures converted the same way.
        return QImage(QString::fromStdString(frame({}, "window")))
            .convertToFormat(QImage::Format_RGB32);
    }

    // GoogleTest builds a new fixture for each test, so folder names need to differ only within
    // one test.
    TempDir dir;
};

TEST_F(RenderPicture, DefaultSizeIsTheWindowsFrame)
{
    const std::string plain = frame({}, "plain"), sized = frame({"--size", "533"}, "sized");
    EXPECT_EQ(fs::path(sized).filename(), "temp1001.bmp");
    // Compares the whole files, header included, not just the pixels.
    EXPECT_EQ(readText(sized), readText(plain));
}

TEST_F(RenderPicture, FramesAtSizeNLookLikeTheWindowsFrame)
{
    // 1066 is twice 533, so scaling back turns two by two pixels into one. Averaged edges can't
    // equal the window's pixel for pixel, hence a threshold instead of equality.
    const QImage reference = window();
    for (bool smooth : {false, true}) {
        SCOPED_TRACE(smooth);
        std::vector<std::string> options = {"--size", "1066", "--format", "png"};
        if (smooth)
            options.push_back("--antialias");
        const std::string file = frame(options, smooth ? "smooth" : "sharp");
        EXPECT_EQ(fs::path(file).filename(), "temp1001.png");
        const QImage image(QString::fromStdString(file));
        ASSERT_EQ(image.size(), QSize(1066, 1066));
        EXPECT_GE(matchingBlocks(reference, image.scaled(533, 533, Qt::IgnoreAspectRatio,
                                                         Qt::SmoothTransformation)),
                  0.97);
    }
    const QImage small(QString::fromStdString(frame({"--size", "64"}, "small")));
    EXPECT_EQ(small.size(), QSize(64, 64));
}

TEST_F(RenderPicture, VectorFramesRasteriseLikeTheWindowsFrame)
{
    const QImage reference = window();
    // Both vector formats are rasterised at the reference's side, whatever size they were written
    // with: the SVG is asked for at 2000 and still compared at 533.
    const QString side = QString::number(533);
    // Each converter is optional: where one isn't installed, its format is passed over and the
    // test goes on.
    if (!QStandardPaths::findExecutable("rsvg-convert").isEmpty()) {
        const std::string svg = frame({"--format", "svg", "--size", "2000"}, "svg");
        EXPECT_EQ(fs::path(svg).filename(), "temp1001.svg");
        const std::string png = dir.file("svg.png");
        ASSERT_TRUE(
            toolSucceeds("rsvg-convert", {"-w", side, "-h", side, "-o", QString::fromStdString(png),
                                          QString::fromStdString(svg)}));
        EXPECT_GE(matchingBlocks(reference, QImage(QString::fromStdString(png))), 0.98);
    }
    if (!QStandardPaths::findExecutable("pdftoppm").isEmpty()) {
        const std::string pdf = frame({"--format", "pdf"}, "pdf");
        EXPECT_EQ(fs::path(pdf).filename(), "temp1001.pdf");
        // A stem, not a file: with -singlefile pdftoppm adds ".png" itself and no page number. The
        // picture lands beside the folder "pdf" that holds the frame.
        const std::string stem = dir.file("pdf");
        ASSERT_TRUE(
            toolSucceeds("pdftoppm", {"-png", "-singlefile", "-scale-to", side,
                                      QString::fromStdString(pdf), QString::fromStdString(stem)}));
        EXPECT_GE(matchingBlocks(reference, QImage(QString::fromStdString(stem + ".png"))), 0.98);
    }
}

// --antialias at the window's size is drawn with smooth edges: the same
// picture at a glance, but its edges blend into their neighbours in colours
// the window's picture (drawn in a few palette colours) never uses.
TEST_F(RenderPicture, AntialiasAtTheDefaultSizeGivesSmoothEdges)
{
    const QImage reference = window();
    std::set<QRgb> palette;
    for (int y = 0; y < reference.height(); ++y)
        for (int x = 0; x < reference.width(); ++x)
            palette.insert(reference.pixel(x, y));
    // Blended colours stand out only against a small palette, so the count below rests on this.
    ASSERT_LT(palette.size(), 40u);
    for (const char* format : {"png", "bmp"}) {
        SCOPED_TRACE(format);
        const QImage smooth =
            QImage(QString::fromStdString(frame({"--antialias", "--format", format}, format)))
                .convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(smooth.size(), reference.size());
        EXPECT_GE(matchingBlocks(reference, smooth), 0.97);
        long long blended = 0;
        // Adds 1 for each pixel whose colour the window's picture lacks. The 2000 asked for below
        // are about 0.7 percent of the 533 * 533 = 284089 pixels.
        for (int y = 0; y < smooth.height(); ++y)
            for (int x = 0; x < smooth.width(); ++x)
                blended += palette.count(smooth.pixel(x, y)) == 0;
        EXPECT_GT(blended, 2000);
    }
}

// A movie at --size has frames of that size, padded to even sides.
TEST_F(RenderPicture, MovieTakesTheSize)
{
    if (!testing::haveFfmpegTools())
        GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    const std::string movie = dir.file("run.mp4");
    // The odd size puts the padding to work: 301 must come out as 302 both ways, and --first
    // leaves a single frame to count.
    const CommandResult r = run({"--contacts", "lines", "--first", "--size", "301", "--antialias",
                                 "--video", movie, Example});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto probe = testing::probeMovie(movie);
    ASSERT_TRUE(probe);
    for (const char* line : {"width=302", "height=302", "nb_read_frames=1", "codec_name=h264"})
        EXPECT_NE(probe->find(line), std::string::npos) << line << " in\n" << *probe;
}

} // namespace
} // namespace granoscope
