// SPDX-License-Identifier: MIT
// granoscope-render --video: the shown frames encoded by FFmpeg into one
// movie, checked with ffprobe and decoded back with ffmpeg.

#include "cli/render_command.h"
#include "export/movie_writer.h"
#include "viewer_test_support.h"
#include "render_command_support.h"
#include "movie_support.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace granoscope {
namespace {

using testing::CommandResult;
using testing::FakeHost;
using testing::haveFfmpegTools;
using testing::meanDifference;
using testing::run;
using testing::TempDir;

namespace fs = std::filesystem;

// A run of `steps` steps with its contact files, as "output.dat" names them.
struct RunFolder {
    TempDir dir;
    std::string output;

    explicit RunFolder(int steps)
    {
        output = dir.write("output.dat", testing::stepOutput(steps));
        dir.write("cont.dat", testing::stepCont(steps));
        dir.write("cont2.dat", testing::stepCont2(steps));
    }
    // Every name in the folder, so that a temporary movie left behind shows.
    std::vector<std::string> names() const
    {
        std::vector<std::string> all;
        for (const auto& e : fs::directory_iterator(dir.path()))
            all.push_back(e.path().filename().string());
        std::sort(all.begin(), all.end());
        return all;
    }
};

// The picture the window shows first with force lines on.
QImage firstPicture(const std::string& output)
{
    FakeHost host;
    Viewer viewer(host, fs::temp_directory_path().string());
    viewer.load();
    host.chooseFile(output);
    viewer.openOutputFile();
    viewer.option2Click();
    return viewer.pictureImage();
}

struct MovieCase {
    const char* file;
    const char* codec;
};

class RenderMovie : public ::testing::TestWithParam<MovieCase> {};

// A five-step run gives four frames (the last step is drawn, not written), as
// the bitmap series; the movie has them at the asked rate, 534 x 534 pixels
// (the 533-pixel picture and one white column and row), yuv420p, and its
// first frame decodes to the first picture.
TEST_P(RenderMovie, HoldsTheShownFramesPaddedToEvenSides)
{
    if (!haveFfmpegTools())
        GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    RunFolder folder(5);
    const std::string movie = folder.dir.file(GetParam().file);
    const CommandResult r =
        run({"--contacts", "lines", "--video", movie, "--fps", "10", folder.output});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> expected{"cont.dat", "cont2.dat", "output.dat", GetParam().file};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(folder.names(), expected); // no temporary file is left

    const auto probe = testing::probeMovie(movie);
    ASSERT_TRUE(probe);
    for (const char* line :
         {"width=534", "height=534", "pix_fmt=yuv420p", "nb_read_frames=4", "r_frame_rate=10/1"})
        EXPECT_NE(probe->find(line), std::string::npos) << line << " in\n" << *probe;
    EXPECT_NE(probe->find(std::string("codec_name=") + GetParam().codec), std::string::npos)
        << *probe;

    // Decodes without error; the first frame is the first picture plus white.
    const std::string first = folder.dir.file("first.png");
    ASSERT_TRUE(testing::runTool("ffmpeg", {"-v", "error", "-i", QString::fromStdString(movie),
                                            "-frames:v", "1", QString::fromStdString(first)}));
    const QImage decoded =
        QImage(QString::fromStdString(first)).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(decoded.size(), QSize(534, 534));
    const QImage picture = firstPicture(folder.output);
    EXPECT_LT(meanDifference(decoded.copy(0, 0, 533, 533), picture), 4.0);
    const QImage padding = decoded.copy(533, 0, 1, 534);
    for (int y = 0; y < 534; ++y)
        EXPECT_GE(qGray(padding.pixel(0, y)), 235) << "row " << y;
}

// --jobs with --video: the frames still go to one movie, all of them in
// order, and no job writes frame files beside it (--out names the folder the
// frame files would go to).
TEST(RenderMovieJobs, JobsWriteOneWholeMovieAndNoFrameFiles)
{
    if (!haveFfmpegTools())
        GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    RunFolder folder(9); // nine steps: eight frames
    const std::string frames = folder.dir.file("frames");
    fs::create_directory(frames);
    std::vector<std::vector<QImage>> decoded;
    for (const char* jobs : {"1", "3"}) {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        const std::string movie = folder.dir.file(std::string("jobs") + jobs + ".mp4");
        const CommandResult r = run({"--contacts", "lines", "--video", movie, "--jobs", jobs,
                                     "--out", frames, folder.output});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::is_empty(frames));
        const auto probe = testing::probeMovie(movie);
        ASSERT_TRUE(probe);
        EXPECT_NE(probe->find("nb_read_frames=8\n"), std::string::npos) << *probe;
        const std::string into = folder.dir.file(std::string("decoded") + jobs);
        fs::create_directory(into);
        decoded.push_back(testing::decodeFrames(movie, into));
        ASSERT_EQ(decoded.back().size(), 8u);
    }
    EXPECT_EQ(folder.names(),
              (std::vector<std::string>{"cont.dat", "cont2.dat", "decoded1", "decoded3", "frames",
                                        "jobs1.mp4", "jobs3.mp4", "output.dat"}));
    // Frame for frame the movie of one job: the same pictures in the same order.
    for (std::size_t k = 0; k < 8; ++k)
        EXPECT_LT(meanDifference(decoded[1][k], decoded[0][k]), 0.5) << "frame " << k + 1;
    // The frames differ from each other, so an order mixed up would show.
    EXPECT_GT(meanDifference(decoded[0][0], decoded[0][7]), 0.5);
}

INSTANTIATE_TEST_SUITE_P(Formats, RenderMovie,
                         ::testing::Values(MovieCase{"run.mp4", "h264"},
                                           MovieCase{"run.WebM", "vp9"}));

TEST(MovieWriter, PadsOddSidesWithWhiteAndKeepsEvenOnes)
{
    QImage odd(3, 5, QImage::Format_RGB32);
    odd.fill(Qt::black);
    const QImage padded = MovieWriter::padToEven(odd);
    ASSERT_EQ(padded.size(), QSize(4, 6));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(padded.pixel(x, y), (x < 3 && y < 5) ? 0xff000000u : 0xffffffffu)
                << x << "," << y;
    QImage even(4, 2, QImage::Format_RGB32);
    even.fill(Qt::red);
    EXPECT_EQ(MovieWriter::padToEven(even), even);
}

// A movie that cannot be made fails with exit 1 and a reason, and leaves no
// file under its name nor a temporary one beside it.
TEST(RenderMovieErrors, FailWithOneAndLeaveNoFile)
{
    struct Case {
        const char* name;
        std::string (*movie)(const RunFolder&); // the --video path; may prepare the folder
        bool hidePath;                          // run with no ffmpeg on the PATH
        const char* reason;
    };
    const Case cases[] = {
        {"folder missing", [](const RunFolder& f) { return f.dir.file("none/run.mp4"); }, false,
         "the movie file "},
        {"name taken by a folder",
         [](const RunFolder& f) {
             fs::create_directory(f.dir.file("run.mp4"));
             return f.dir.file("run.mp4");
         },
         false, "cannot write "},
        {"no ffmpeg", [](const RunFolder& f) { return f.dir.file("run.mp4"); }, true,
         "ffmpeg was not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.hidePath && QStandardPaths::findExecutable("ffmpeg").isEmpty())
            continue;
        RunFolder folder(3);
        const std::string movie = c.movie(folder);
        const auto prepared = folder.names();
        const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
        if (c.hidePath)
            ::setenv("PATH", folder.dir.path().c_str(), 1);
        const CommandResult r = run({"--video", movie, folder.output});
        ::setenv("PATH", path.c_str(), 1);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.rfind("granoscope-render: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(folder.names(), prepared);
        if (fs::is_directory(movie)) {
            EXPECT_TRUE(fs::is_empty(movie));
        }
    }
}

TEST(RenderMovieErrors, BadMovieOptionsAreUsageErrors)
{
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    const Case cases[] = {
        {{"--video", "run.avi", "o.dat"},
         "--video: expected a .mp4 or .webm file, got \"run.avi\""},
        {{"--video", "run", "o.dat"}, "--video: expected a .mp4 or .webm file"},
        {{"--fps", "0", "--video", "r.mp4", "o.dat"},
         "--fps: expected a whole number from 1 to 240"},
        {{"--fps", "241", "--video", "r.mp4", "o.dat"}, "--fps: expected a whole number"},
        {{"--fps", "2.5", "--video", "r.mp4", "o.dat"}, "--fps: expected a whole number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const CommandResult r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    }
}

} // namespace
} // namespace granoscope
