// SPDX-License-Identifier: MIT
// Signals at the moments a test cannot hit by timing: while the programs are
// still answering their arguments (before Qt starts), before the first frame,
// and after the last one. Each moment is made certain by holding the program
// in a write to a full pipe or in the opening of a FIFO, seen in the kernel's
// note of where the program waits (/proc/PID/wchan).

#include "process_launch.h"
#include "viewer_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#if defined(GRANOSCOPE_RENDER_PROGRAM) && defined(GRANOSCOPE_IMPORT_PROGRAM)

namespace granoscope::testing {
namespace {

namespace fs = std::filesystem;

// A program started with its standard output on a pipe of ours and its
// standard error in a file.
struct Started {
    pid_t pid = -1;
    int out = -1; // the pipe's read end
    std::string errPath;
};

// The pipe holds one page, of which `prefill` bytes are taken already, so
// that the program's first writes fill it and it waits in the next one.
Started start(const std::vector<std::string>& args, const TempDir& dir, std::size_t prefill)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        throw std::runtime_error("pipe");
    ::fcntl(pipeFds[1], F_SETPIPE_SZ, 4096);
    const std::string fill(prefill, 'x');
    if (::write(pipeFds[1], fill.data(), fill.size()) != static_cast<ssize_t>(fill.size()))
        throw std::runtime_error("prefill");
    Started s;
    s.errPath = dir.file("err");
    std::vector<std::string> argv = args;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open(s.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, STDERR_FILENO);
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        std::vector<char*> cargv;
        for (auto& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        ::execv(cargv[0], cargv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    s.pid = pid;
    s.out = pipeFds[0];
    return s;
}

std::string wchan(pid_t pid)
{
    return slurpFile("/proc/" + std::to_string(pid) + "/wchan");
}

// Waits until the program waits in a kernel function whose name holds
// `where` ("pipe_write": anon_pipe_write, fifo_pipe_write or pipe_write, as
// the kernel names it); false when it ended first or never got there within
// a minute.
bool waitsIn(pid_t pid, const std::string& where)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        if (wchan(pid).find(where) != std::string::npos)
            return true;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

// Reads the program's output to its end and waits for it.
ProcessEnd finish(Started& s)
{
    ProcessEnd f;
    f.out = readAll(s.out);
    ::close(s.out);
    int status = 0;
    ::waitpid(s.pid, &status, 0);
    if (WIFEXITED(status))
        f.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        f.signal = WTERMSIG(status);
    f.err = slurpFile(s.errPath);
    return f;
}

// While the answer to --help waits in a full pipe, before the renderer has
// started Qt, SIGTERM is noted: the whole answer is written, and then the
// program ends by the signal.
TEST(HostileSignals, ASignalWhileTheHelpIsWrittenComesAfterTheWholeAnswer)
{
    for (const char* program : {GRANOSCOPE_RENDER_PROGRAM, GRANOSCOPE_IMPORT_PROGRAM}) {
        SCOPED_TRACE(program);
        TempDir dir;
        ProcessLaunch plain;
        plain.program = program;
        plain.args = {"--help"};
        const std::string answer = runProcess(plain).out;
        ASSERT_GT(answer.size(), 1000u);
        const std::size_t prefill = 4096 - 100;
        Started s = start({program, "--help"}, dir, prefill);
        const bool waited = waitsIn(s.pid, "pipe_write");
        if (waited)
            ::kill(s.pid, SIGTERM);
        const ProcessEnd f = finish(s);
        ASSERT_TRUE(waited) << "the program never waited in its write: " << f.err;
        EXPECT_EQ(f.signal, SIGTERM) << f.err;
        const std::string expected = std::string(prefill, 'x') + answer;
        EXPECT_TRUE(f.out == expected) << f.out.size() << " bytes written of " << expected.size();
    }
}

// SIGTERM while the renderer opens its log, a FIFO nobody reads yet: no frame
// has been drawn. The run then stops before its first frame, says so, and
// ends by the signal; no frame is written.
TEST(HostileSignals, ASignalBeforeTheFirstFrameStopsTheRunThere)
{
    TempDir dir;
    const std::string output = dir.write("output.dat", stepOutput(20));
    const std::string log = dir.file("render.log");
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    Started s = start(
        {GRANOSCOPE_RENDER_PROGRAM, "--log", log, "--out", dir.file("frames"), output}, dir, 0);
    const bool waited = waitsIn(s.pid, "wait_for_partner");
    if (waited)
        ::kill(s.pid, SIGTERM);
    const int reader = ::open(log.c_str(), O_RDONLY);
    readAll(reader);
    ::close(reader);
    const ProcessEnd f = finish(s);
    ASSERT_TRUE(waited) << "the program never opened its log: " << f.err;
    EXPECT_EQ(f.signal, SIGTERM);
    EXPECT_EQ(f.err, "granoscope-render: stopped by SIGTERM; 0 whole frames written\n");
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(dir.file("frames"), ec) || !fs::exists(dir.file("frames")));
}

// SIGTERM once every frame is written, while the statistics wait in a full
// FIFO: nothing is cut short (every frame, every row), but the program says
// so and ends by the signal, never with status 0.
TEST(HostileSignals, ASignalAfterTheLastFrameEndsTheProgramByIt)
{
    TempDir dir;
    const int steps = 1000;
    const std::string output = dir.write("output.dat", stepOutput(steps));
    dir.write("cont.dat", stepCont(steps));
    dir.write("cont2.dat", stepCont2(steps));
    const std::string frames = dir.file("frames");
    ProcessLaunch plain;
    plain.program = GRANOSCOPE_RENDER_PROGRAM;
    plain.args = {"--contacts",          "lines", "--nskip",      "19",  "--size", "64", "--stats",
                  dir.file("whole.csv"), "--out", dir.file("f0"), output};
    const ProcessEnd whole = runProcess(plain);
    ASSERT_EQ(whole.shellStatus(), 0) << whole.err;
    const std::string rows = slurpFile(dir.file("whole.csv"));
    ASSERT_GT(rows.size(), 8192u) << "the statistics must outgrow the FIFO";

    const std::string stats = dir.file("stats.fifo");
    ASSERT_EQ(::mkfifo(stats.c_str(), 0600), 0);
    Started s = start({GRANOSCOPE_RENDER_PROGRAM, "--contacts", "lines", "--nskip", "19", "--size",
                       "64", "--stats", stats, "--out", frames, output},
                      dir, 0);
    bool waited = waitsIn(s.pid, "wait_for_partner");
    const int reader = ::open(stats.c_str(), O_RDONLY);
    ::fcntl(reader, F_SETPIPE_SZ, 4096);
    // Past the last frame: the rows are being written, and wait for us.
    waited = waited && waitsIn(s.pid, "pipe_write");
    const auto framesNow = std::distance(fs::directory_iterator(frames), {});
    if (waited)
        ::kill(s.pid, SIGTERM);
    const std::string got = readAll(reader);
    ::close(reader);
    const ProcessEnd f = finish(s);
    ASSERT_TRUE(waited) << f.err;
    const auto framesWhole = std::distance(fs::directory_iterator(dir.file("f0")), {});
    EXPECT_EQ(framesNow, framesWhole);
    EXPECT_EQ(std::distance(fs::directory_iterator(frames), {}), framesWhole);
    EXPECT_TRUE(got == rows) << got.size() << " bytes of statistics, " << rows.size()
                             << " expected";
    EXPECT_EQ(f.signal, SIGTERM);
    EXPECT_EQ(f.err,
              "granoscope-render: SIGTERM came after the last frame; everything was written\n");
}

} // namespace
} // namespace granoscope::testing

#endif
