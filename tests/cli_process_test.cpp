// SPDX-License-Identifier: MIT
// granoscope-render as a process: what only a real process meets (signals,
// closed or full standard streams, file size limits, full disks, the
// inherited Qt platform, its memory over a long run).

#include "viewer_test_support.h"

#include <gtest/gtest.h>

#include <QImage>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef GRANOSCOPE_RENDER_PROGRAM

namespace granoscope {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;

enum class Stdout { File, Full, Closed };

struct Launch {
    std::vector<std::string> args;
    Stdout out = Stdout::File;
    std::map<std::string, std::optional<std::string>> env; // nullopt: unset
    std::optional<rlim_t> fileSizeLimit;
    // Polled while the program runs; returns a signal to send it, or 0.
    std::function<int()> killWhen;
    // Run from a shell (`sh -c 'PROGRAM ARGS; echo "status $?"'`): the signal
    // goes to the program, and standard output ends with what the shell saw;
    // standard error keeps the program's first line only, not the shell's
    // own note of the death ("Terminated").
    bool viaShell = false;
    // Start the program through a small launcher that reports its own peak
    // memory in Finished::maxRssKb; a program forked from this test process
    // would count the test process's memory as its own.
    bool measurePeak = false;
};

struct Finished {
    int exitCode = -1; // -1 when ended by a signal
    int signal = 0;
    std::string out, err;
    long maxRssKb = 0;
};

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The first child process of `parent`, or 0 while it has none.
pid_t childOf(pid_t parent)
{
    const std::string path =
        "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children";
    std::ifstream in(path);
    long child = 0;
    in >> child;
    return static_cast<pid_t>(child);
}

Finished launch(const Launch& l)
{
    TempDir streams;
    const std::string outPath = streams.file("out"), errPath = streams.file("err");
    std::vector<std::string> argv;
    if (l.viaShell)
        argv = {"/bin/sh", "-c", "\"$0\" \"$@\"; echo \"status $?\""};
    const std::string peakPath = streams.file("peak");
    if (l.measurePeak)
        argv = {GRANOSCOPE_PEAK_RSS_PROGRAM, peakPath};
    argv.push_back(GRANOSCOPE_RENDER_PROGRAM);
    argv.insert(argv.end(), l.args.begin(), l.args.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const auto& [name, value] : l.env)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        if (l.fileSizeLimit) {
            const rlimit limit{*l.fileSizeLimit, *l.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, STDERR_FILENO);
        if (l.out == Stdout::Closed) {
            ::close(STDOUT_FILENO);
        } else {
            const int out = ::open(l.out == Stdout::Full ? "/dev/full" : outPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out, STDOUT_FILENO);
        }
        std::vector<char*> cargv;
        for (auto& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        ::execv(cargv[0], cargv.data());
        ::_exit(127);
    }
    Finished f;
    int status = 0;
    rusage usage{};
    bool signalled = false;
    for (;;) {
        const pid_t done = ::wait4(pid, &status, l.killWhen ? WNOHANG : 0, &usage);
        if (done == pid)
            break;
        if (!signalled) {
            if (const int sig = l.killWhen(); sig != 0) {
                const pid_t target = l.viaShell ? childOf(pid) : pid;
                if (target > 0) {
                    ::kill(target, sig);
                    signalled = true;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status))
        f.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        f.signal = WTERMSIG(status);
    f.out = slurp(outPath);
    f.err = slurp(errPath);
    if (l.viaShell && f.err.find('\n') != std::string::npos)
        f.err.erase(f.err.find('\n') + 1);
    f.maxRssKb = l.measurePeak ? std::atol(slurp(peakPath).c_str()) : usage.ru_maxrss;
    return f;
}

std::vector<std::string> entries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Every file in `dir` is a frame tempNNNN.ext, numbered from 1001 without a
// gap, and each decodes as a whole picture of the viewer's size.
::testing::AssertionResult wholeFrames(const std::string& dir, const char* ext, int count)
{
    const auto names = entries(dir);
    if (static_cast<int>(names.size()) != count)
        return ::testing::AssertionFailure() << names.size() << " files, expected " << count;
    for (int i = 0; i < count; ++i) {
        const std::string name = "temp" + std::to_string(1001 + i) + ext;
        if (names[i] != name)
            return ::testing::AssertionFailure() << "found " << names[i] << ", expected " << name;
        const std::string bytes = slurp(dir + "/" + name);
        QImage image;
        if (!image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                                static_cast<int>(bytes.size())) ||
            image.width() != 533 || image.height() != 533)
            return ::testing::AssertionFailure() << name << " does not decode";
        if (std::string(ext) == ".bmp" && bytes.size() != 852854u)
            return ::testing::AssertionFailure() << name << " holds " << bytes.size() << " bytes";
    }
    return ::testing::AssertionSuccess();
}

// A run folder whose run is long enough to be interrupted.
struct LongRun {
    TempDir dir;
    std::string output, frames, log;
    explicit LongRun(int steps)
    {
        output = dir.write("output.dat", testing::stepOutput(steps));
        dir.write("cont.dat", testing::stepCont(steps));
        dir.write("cont2.dat", testing::stepCont2(steps));
        frames = dir.file("frames");
        log = dir.file("render.log");
    }
};

// SIGTERM (a cluster's time limit) or SIGINT in the middle of a long export:
// the frame in progress is finished or dropped, every frame file on disk is
// whole, the log is flushed to its last whole line, the message says what
// happened, and the program dies by the signal, so that a shell loop or a
// scheduler sees it (a shell reports 130 or 143).
TEST(RenderProcess, SignalsEndTheRunWithWholeFramesAndAWholeLog)
{
    struct Case {
        int signal;
        const char* shellStatus;
        const char* name;
        const char* format;
        int jobs;
        bool viaShell;
    };
    // With three jobs the run ends as one job's would: the later jobs' frames
    // past the first job's last one are taken away again.
    const Case cases[] = {
        {SIGTERM, "status 143\n", "SIGTERM", "bmp", 1, false},
        {SIGTERM, "status 143\n", "SIGTERM", "bmp", 1, true},
        {SIGINT, "status 130\n", "SIGINT", "png", 1, true},
        {SIGINT, "status 130\n", "SIGINT", "bmp", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " with " + std::to_string(c.jobs) + " jobs" +
                     (c.viaShell ? " from a shell" : ""));
        LongRun run(5000);
        const std::string ext = std::string(".") + c.format;
        Launch l;
        l.viaShell = c.viaShell;
        l.args = {"--contacts", "lines", "--format", c.format, "--out",
                  run.frames,   "--log", run.log,    "--jobs", std::to_string(c.jobs),
                  run.output};
        l.killWhen = [&] {
            std::error_code ec;
            int n = 0;
            for (fs::directory_iterator it(run.frames, ec), end; !ec && it != end; it.increment(ec))
                ++n;
            return n >= 8 ? c.signal : 0;
        };
        const Finished f = launch(l);
        if (c.viaShell) {
            EXPECT_EQ(f.exitCode, 0) << f.err;
            EXPECT_EQ(f.out, c.shellStatus);
        } else {
            EXPECT_EQ(f.signal, c.signal) << "exit status " << f.exitCode << ": " << f.err;
            EXPECT_EQ(f.exitCode, -1);
        }

        const int written = static_cast<int>(entries(run.frames).size());
        EXPECT_GE(written, c.jobs == 1 ? 8 : 1);
        EXPECT_LT(written, 4999) << "the run was not interrupted";
        EXPECT_EQ(f.err, "granoscope-render: stopped by " + std::string(c.name) + "; " +
                             std::to_string(written) + " whole frames written\n");
        EXPECT_TRUE(wholeFrames(run.frames, ext.c_str(), written));

        const std::string log = slurp(run.log);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), '\n');
        std::istringstream lines(log);
        long long expected = 1;
        for (std::string line; std::getline(lines, line); ++expected)
            ASSERT_EQ(line.rfind("[" + std::to_string(expected) + "]", 0), 0u) << line;
        // Every step read logs its contact averages: the log reached the last frame.
        EXPECT_GE(expected, written);
    }
}

// The log's destination refuses the bytes: the run fails with the reason,
// wherever the log goes.
TEST(RenderProcess, ALogThatCannotBeWrittenFailsTheRun)
{
    struct Case {
        std::string name;
        std::vector<std::string> logArgs;
        Stdout out;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"standard output full",
         {"--log", "-"},
         Stdout::Full,
         "granoscope-render: cannot write the log to standard output: No space left on device\n"},
        {"standard output closed",
         {"--log", "-"},
         Stdout::Closed,
         "granoscope-render: cannot write the log to standard output: it is closed\n"},
        {"a device that is always full",
         {"--log", "/dev/full"},
         Stdout::File,
         "granoscope-render: cannot write the log /dev/full: No space left on device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LongRun run(40);
        Launch l;
        l.args = c.logArgs;
        for (const std::string a :
             {"--contacts", "lines", "--out", run.frames.c_str(), run.output.c_str()})
            l.args.push_back(a);
        l.out = c.out;
        const Finished f = launch(l);
        EXPECT_EQ(f.exitCode, 1);
        EXPECT_EQ(f.err, c.message);
        if (fs::exists(run.frames)) {
            const int n = static_cast<int>(entries(run.frames).size());
            EXPECT_TRUE(wholeFrames(run.frames, ".bmp", n));
        }
    }
}

// A frame that does not fit (a file size limit, or a full file system) leaves
// nothing damaged behind: the frames before it are whole and it is not there.
TEST(RenderProcess, AFrameThatDoesNotFitLeavesNoPartialFile)
{
    LongRun run(20);
    Launch l;
    l.args = {"--out", run.frames, "--log", run.log, run.output};
    l.fileSizeLimit = 600 * 1024; // a BMP frame holds 852,854 bytes
    const Finished f = launch(l);
    EXPECT_EQ(f.exitCode, 1);
    EXPECT_EQ(f.err,
              "granoscope-render: cannot write " + run.frames + "/temp1001.bmp: File too large\n");
    EXPECT_TRUE(entries(run.frames).empty());
    EXPECT_EQ(slurp(run.log).back(), '\n');
}

TEST(RenderProcess, AFullFileSystemStopsTheRunWithItsReason)
{
    TempDir mountPoint;
    if (::geteuid() != 0 || ::mount("tmpfs", mountPoint.path().c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "mounting a small file system needs root";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount(path.c_str()); }
    } unmount{mountPoint.path()};

    struct Case {
        const char* format;
        const char* ext;
    };
    for (const Case c : {Case{"bmp", ".bmp"}, Case{"png", ".png"}}) {
        SCOPED_TRACE(c.format);
        const std::string frames = mountPoint.file(c.format);
        LongRun run(400);
        Launch l;
        l.args = {"--format", c.format, "--out", frames, run.output};
        const Finished f = launch(l);
        EXPECT_EQ(f.exitCode, 1);
        const int written = static_cast<int>(entries(frames).size());
        EXPECT_LT(written, 399);
        EXPECT_EQ(f.err, "granoscope-render: cannot write " + frames + "/temp" +
                             std::to_string(1001 + written) + c.ext +
                             ": No space left on device\n");
        EXPECT_TRUE(wholeFrames(frames, c.ext, written));
        fs::remove_all(frames);
    }
}

// A headless tool: whatever platform the environment names, it draws
// offscreen, and standard error carries only its own messages.
TEST(RenderProcess, InheritedQtSettingsChangeNothing)
{
    LongRun run(2);
    Launch l;
    l.args = {"--first", "--out", run.frames, run.output};
    l.env = {{"QT_QPA_PLATFORM", "xcb"},
             {"DISPLAY", std::nullopt},
             {"WAYLAND_DISPLAY", std::nullopt},
             {"XDG_RUNTIME_DIR", std::nullopt}};
    const Finished f = launch(l);
    EXPECT_EQ(f.signal, 0);
    EXPECT_EQ(f.exitCode, 0);
    EXPECT_EQ(f.err, "");
    EXPECT_TRUE(wholeFrames(run.frames, ".bmp", 1));
}

// Nothing of a run is kept that grows with its length: a long run of tiny
// steps needs the memory of a short one.
TEST(RenderProcess, MemoryDoesNotGrowWithTheNumberOfSteps)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer holds freed memory back (quarantine, shadow), so the
    // resident size says nothing about what the program keeps.
    GTEST_SKIP() << "resident memory is not the program's own under a sanitizer";
#endif
    const auto peak = [](int steps) {
        LongRun run(steps);
        Launch l;
        l.args = {"--contacts", "lines", "--nskip", "32767",   "--out",
                  run.frames,   "--log", run.log,   run.output};
        l.measurePeak = true;
        const Finished f = launch(l);
        EXPECT_EQ(f.exitCode, 0) << f.err;
        return f.maxRssKb;
    };
    const long shortRun = peak(1000);
    const long longRun = peak(200000);
    RecordProperty("max_rss_kb_1000_steps", std::to_string(shortRun));
    RecordProperty("max_rss_kb_200000_steps", std::to_string(longRun));
    // 200,000 messages kept would add about 20 MB.
    EXPECT_LT(longRun - shortRun, 4 * 1024) << shortRun << " kB against " << longRun << " kB";
}

} // namespace
} // namespace granoscope

#endif
