// SPDX-License-Identifier: MIT
// Animation > "Save movie...": the frames of the bitmap series, in the same
// loop with the same progress dialog, encoded as one movie; checked with
// ffprobe and by decoding the frames back.

#include "movie_support.h"
#include "viewer_test_support.h"

#include "viewer/messages.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace granoscope::testing {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

struct MovieHarness : ViewerHarness {
    std::string runDir() const { return dir.file("run"); }
    void openRun(int steps) { openOutput(dir.write("run/output.dat", stepOutput(steps))); }
    // The names in the run's folder, so that a temporary movie left behind shows.
    std::vector<std::string> names() const
    {
        std::vector<std::string> all;
        for (const auto& e : fs::directory_iterator(runDir()))
            all.push_back(e.path().filename().string());
        std::sort(all.begin(), all.end());
        return all;
    }
};

// The index of the step picture that `frame` (with its white padding) is closest to.
std::size_t nearestStep(const QImage& frame, const std::vector<QImage>& steps)
{
    const QImage shown = frame.copy(0, 0, Viewer::PictureSize, Viewer::PictureSize);
    std::size_t best = 0;
    double bestDifference = 1e9;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const double d = meanDifference(shown, steps[i].convertToFormat(QImage::Format_RGB32));
        if (d < bestDifference) {
            bestDifference = d;
            best = i;
        }
    }
    return best;
}

void expectMovieShows(const std::string& movie, const std::string& scratch,
                      const std::vector<QImage>& steps, const std::vector<std::size_t>& stepNumbers)
{
    const auto probe = probeMovie(movie);
    ASSERT_TRUE(probe) << movie;
    for (const std::string& line :
         {std::string("codec_name=h264"), std::string("width=534"), std::string("height=534"),
          std::string("pix_fmt=yuv420p"), "r_frame_rate=" + std::to_string(Viewer::MovieFps) + "/1",
          "nb_read_frames=" + std::to_string(stepNumbers.size())})
        EXPECT_NE(probe->find(line), std::string::npos) << line << " in\n" << *probe;
    fs::create_directories(scratch);
    const std::vector<QImage> frames = decodeFrames(movie, scratch);
    ASSERT_EQ(frames.size(), stepNumbers.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(nearestStep(frames[i], steps) + 1, stepNumbers[i]) << "frame " << i + 1;
}

// Steps 1 to 6 with a stride of 1: the movie holds steps 1, 3 and 5, as the
// bitmaps temp1001 to temp1003 would, and the run stands where the bitmap
// series leaves it.
TEST(ViewerMovie, HoldsTheFramesOfTheBitmapSeriesAndLeavesTheRunAsTheSeriesDoes)
{
    if (!haveFfmpegTools())
        GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    const std::vector<QImage> steps = stepPictures(stepOutput(6), 6);

    MovieHarness series;
    series.openRun(6);
    series.viewer.nskipUp();
    series.viewer.successiveBmps();

    MovieHarness h;
    h.openRun(6);
    h.viewer.nskipUp();
    h.viewer.stepByStep();
    const std::string movie = h.dir.file("run/run.mp4");
    h.host.saveAs(movie);
    const std::size_t from = h.messageCount();
    h.viewer.saveMovie();

    ASSERT_EQ(h.host.saveRequests.size(), 1u);
    EXPECT_EQ(h.host.saveRequests[0].filter, msg::MovieFilter);
    EXPECT_EQ(h.host.saveRequests[0].initialDir, h.runDir());
    EXPECT_EQ(h.messagesSince(from),
              (Texts{std::string(msg::InitialDrawComplete), std::string(msg::AnimationFinished),
                     msg::movieWritten(movie, 3)}));
    EXPECT_EQ(h.names(), (Texts{"output.dat", "run.mp4"})); // no bitmaps, no temporary file
    expectMovieShows(movie, h.dir.file("decoded"), steps, {1, 3, 5});

    // The progress dialog came and went as in the series; the run stands after step 6.
    EXPECT_EQ(h.host.showProgressCalls, 1);
    EXPECT_EQ(h.host.closeProgressCalls, 1);
    EXPECT_EQ(h.host.processEventsCalls, series.host.processEventsCalls);
    EXPECT_TRUE(h.viewer.controls().Form1Enabled);
    EXPECT_FALSE(h.viewer.controls().Form2Shown);
    EXPECT_EQ(h.viewer.controls().Label3, series.viewer.controls().Label3);
    EXPECT_EQ(h.viewer.playback().ianim, series.viewer.playback().ianim);
    EXPECT_TRUE(samePicture(h.viewer.pictureImage(), series.viewer.pictureImage()));
    EXPECT_EQ(h.viewer.framesWritten(), 3);

    // Bitmaps afterwards go to files again.
    h.viewer.successiveBmps();
    EXPECT_TRUE(fs::exists(h.dir.file("run/temp1001.bmp")));
}

// A cancel in the dialog's yield after the second frame leaves a movie of two
// frames that plays.
TEST(ViewerMovie, CancelKeepsAPlayableMovieOfTheFramesSoFar)
{
    if (!haveFfmpegTools())
        GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    const std::vector<QImage> steps = stepPictures(stepOutput(8), 8);
    MovieHarness h;
    h.openRun(8);
    h.host.onProcessEvents = [&](int n) {
        if (n == 2)
            h.viewer.progressUnloaded(); // the dialog's "cancel"
    };
    const std::string movie = h.dir.file("run/cut.mp4");
    h.host.saveAs(movie);
    h.viewer.saveMovie();

    EXPECT_EQ(h.host.lastMessage(), msg::movieWritten(movie, 2));
    EXPECT_EQ(h.viewer.controls().Label3, "3"); // drawn after the press, not written
    expectMovieShows(movie, h.dir.file("decoded"), steps, {1, 2});
}

// A movie that cannot be made is reported, leaves no file under any name, and
// leaves the run at the step shown (no rewind); a cancelled dialog does nothing.
TEST(ViewerMovie, FailuresAndACancelLeaveNoFileAndTheRunAsItWas)
{
    struct Case {
        const char* name;
        std::optional<std::string> file; // the dialog's answer, in the run's folder
        bool hidePath;                   // no ffmpeg on the PATH
        bool needsFfmpeg;                // the reason comes after ffmpeg was found
        const char* reason;              // in the logged message; nullptr: nothing logged
    };
    const Case cases[] = {
        {"no ffmpeg", "run.mp4", true, false, "ffmpeg was not found"},
        {"folder missing", "none/run.mp4", false, true, "No such file or directory"},
        {"unknown extension", "run.avi", false, false, ".mp4 or .webm"},
        {"dialog cancelled", std::nullopt, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsFfmpeg && !haveFfmpegTools())
            continue;
        MovieHarness h;
        h.openRun(4);
        h.viewer.stepByStep();
        const QImage shown = h.viewer.pictureImage();
        const auto before = h.names();
        const std::size_t from = h.messageCount();
        const std::string movie = c.file ? h.dir.file("run/" + *c.file) : std::string();
        if (c.file)
            h.host.saveAs(movie);
        else
            h.host.saveAnswers.emplace_back(std::nullopt);
        const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
        if (c.hidePath)
            ::setenv("PATH", h.dir.path().c_str(), 1);
        h.viewer.saveMovie();
        ::setenv("PATH", path.c_str(), 1);

        EXPECT_EQ(h.names(), before);
        EXPECT_EQ(h.viewer.controls().Label3, "2");
        EXPECT_TRUE(samePicture(h.viewer.pictureImage(), shown));
        EXPECT_EQ(h.host.showProgressCalls, 0);
        const Texts logged = h.messagesSince(from);
        if (!c.reason) {
            EXPECT_TRUE(logged.empty());
            EXPECT_TRUE(h.host.failures.empty());
            continue;
        }
        ASSERT_EQ(logged.size(), 1u);
        ASSERT_EQ(h.host.failures.size(), 1u);
        EXPECT_EQ(h.host.failures[0].kind, Failure::Kind::Write);
        EXPECT_EQ(h.host.failures[0].file, movie);
        EXPECT_NE(h.host.failures[0].reason.find(c.reason), std::string::npos)
            << h.host.failures[0].reason;
        EXPECT_EQ(logged[0], msg::movieNotStarted(movie, h.host.failures[0].reason));
        EXPECT_EQ(h.host.beeps, 1);
    }
}

// A run of one step has no frame to write: no movie, and the log says so.
TEST(ViewerMovie, ARunOfOneStepMakesNoMovie)
{
    if (!haveFfmpegTools())
        GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    MovieHarness h;
    h.openRun(1);
    h.host.saveAs(h.dir.file("run/one.mp4"));
    h.viewer.saveMovie();
    EXPECT_EQ(h.host.lastMessage(), msg::MovieHasNoFrame);
    EXPECT_EQ(h.names(), (Texts{"output.dat"}));
}

} // namespace
} // namespace granoscope::testing
