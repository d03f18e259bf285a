// SPDX-License-Identifier: MIT
// The batch renderer and the importer under hostile use: signals to a whole
// process group, full disks, names that clash, interrupted imports. Nothing
// the user had is lost, and no loss is reported as success.

#include "movie_support.h"
#include "process_launch.h"
#include "viewer_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifdef GRANOSCOPE_RENDER_PROGRAM

namespace granoscope::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> folderEntries(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

int lineCount(const std::string& path)
{
    const std::string text = slurpFile(path);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// A run folder whose run is long enough to be interrupted.
struct LongRun {
    TempDir dir;
    std::string output, log;
    explicit LongRun(int steps)
    {
        output = dir.write("output.dat", stepOutput(steps));
        dir.write("cont.dat", stepCont(steps));
        dir.write("cont2.dat", stepCont2(steps));
        log = dir.file("render.log");
    }
};

std::string framesOf(const std::optional<std::string>& probe)
{
    const std::string key = "nb_read_frames=";
    const auto at = probe ? probe->find(key) : std::string::npos;
    return at == std::string::npos
               ? ""
               : probe->substr(at + key.size(), probe->find('\n', at) - at - key.size());
}

// Ctrl-C at a terminal signals the whole process group. The encoder gets no
// such signal: the renderer ends the movie after the frames written, and the
// movie holds exactly those frames.
TEST(HostileMovie, CtrlCToTheProcessGroupKeepsTheMovieOfTheFramesWritten)
{
    if (!haveFfmpegTools())
        GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    for (const char* ext : {".mp4", ".webm"}) {
        SCOPED_TRACE(ext);
        LongRun run(3000);
        const std::string movie = run.dir.file(std::string("m") + ext);
        ProcessLaunch l;
        l.program = GRANOSCOPE_RENDER_PROGRAM;
        l.args = {"--contacts", "lines", "--size", "64",      "--video",
                  movie,        "--log", run.log,  run.output};
        l.signalGroup = true;
        // Each step read logs its contact averages: 30 lines are a few frames in.
        l.killWhen = [&] { return lineCount(run.log) >= 30 ? SIGINT : 0; };
        const ProcessEnd f = runProcess(l);
        EXPECT_EQ(f.shellStatus(), 130) << f.err;
        const std::string prefix = "granoscope-render: stopped by SIGINT; ";
        ASSERT_EQ(f.err.rfind(prefix, 0), 0u) << f.err;
        const std::string written =
            f.err.substr(prefix.size(), f.err.find(' ', prefix.size()) - prefix.size());
        EXPECT_GT(std::stoi(written), 0);
        EXPECT_LT(std::stoi(written), 2999) << "the run was not interrupted";
        ASSERT_TRUE(fs::exists(movie)) << f.err;
        EXPECT_EQ(framesOf(probeMovie(movie)), written);
        // Nothing hidden is left beside it.
        for (const std::string& name : folderEntries(run.dir.path()))
            EXPECT_NE(name[0], '.') << name;
    }
}

// A file size limit cuts the movie short. Whatever the encoder's status says
// (FFmpeg 5's webm muxer ends with 0 there), a movie that does not hold every
// frame is no success: status 1, and no file under the name asked for.
TEST(HostileMovie, AMovieCutShortFailsAndLeavesNoFile)
{
    if (!haveFfmpegTools())
        GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    for (const char* ext : {".mp4", ".webm"}) {
        SCOPED_TRACE(ext);
        LongRun run(60);
        const std::string movie = run.dir.file(std::string("m") + ext);
        ProcessLaunch l;
        l.program = GRANOSCOPE_RENDER_PROGRAM;
        l.args = {"--video", movie, run.output};
        l.fileSizeLimit = 4 * 1024;
        const ProcessEnd f = runProcess(l);
        EXPECT_EQ(f.shellStatus(), 1) << f.err;
        EXPECT_EQ(f.err.rfind("granoscope-render: cannot write " + movie + ": ", 0), 0u) << f.err;
        EXPECT_EQ(folderEntries(run.dir.path()),
                  (std::vector<std::string>{"cont.dat", "cont2.dat", "output.dat"}));
    }
}

} // namespace
} // namespace granoscope::testing

#endif
