// SPDX-License-Identifier: MIT
#pragma once
// One of our programs run as a real process, for what only a process meets:
// signals to it or to its whole process group, closed standard streams,
// file size limits, environment variables.

#include "viewer_test_support.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace granoscope::testing {

struct ProcessLaunch {
    std::string program;
    std::vector<std::string> args;
    std::map<std::string, std::optional<std::string>> env; // nullopt: unset
    std::optional<rlim_t> fileSizeLimit;
    bool closeStdout = false;
    std::string stdoutPath; // empty: a file of its own, read back into `out`; else not read
    // The program leads a process group of its own, and a signal from
    // killWhen goes to that whole group, as a terminal's Ctrl-C does.
    bool signalGroup = false;
    // Polled every 5 ms while the program runs; returns a signal to send, or 0.
    std::function<int()> killWhen;
};

struct ProcessEnd {
    int exitCode = -1; // -1 when ended by a signal
    int signal = 0;
    std::string out, err;
    // The status a shell reports: 128 + the signal that ended it.
    int shellStatus() const { return signal ? 128 + signal : exitCode; }
};

inline std::string slurpFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline ProcessEnd runProcess(const ProcessLaunch& l)
{
    TempDir streams;
    const std::string outPath = l.stdoutPath.empty() ? streams.file("out") : l.stdoutPath;
    const std::string errPath = streams.file("err");
    std::vector<std::string> argv{l.program};
    argv.insert(argv.end(), l.args.begin(), l.args.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (l.signalGroup)
            ::setpgid(0, 0);
        for (const auto& [name, value] : l.env)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
        if (l.fileSizeLimit) {
            const rlimit limit{*l.fileSizeLimit, *l.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(err, STDERR_FILENO);
        if (l.closeStdout) {
            ::close(STDOUT_FILENO);
        } else {
            // A path given (such as /dev/full) is opened as it is, never created.
            const int out = l.stdoutPath.empty()
                                ? ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)
                                : ::open(outPath.c_str(), O_WRONLY);
            ::dup2(out, STDOUT_FILENO);
        }
        std::vector<char*> cargv;
        for (auto& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        ::execv(cargv[0], cargv.data());
        ::_exit(127);
    }
    ProcessEnd f;
    int status = 0;
    bool signalled = false;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, l.killWhen ? WNOHANG : 0);
        if (done == pid)
            break;
        if (!signalled) {
            if (const int sig = l.killWhen(); sig != 0) {
                ::kill(l.signalGroup ? -pid : pid, sig);
                signalled = true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (l.signalGroup) // whatever of the group is left
        ::kill(-pid, SIGKILL);
    if (WIFEXITED(status))
        f.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        f.signal = WTERMSIG(status);
    if (l.stdoutPath.empty())
        f.out = slurpFile(outPath);
    f.err = slurpFile(errPath);
    return f;
}

} // namespace granoscope::testing
