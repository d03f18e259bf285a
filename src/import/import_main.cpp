// SPDX-License-Identifier: MIT
// granoscope-import: another DEM code's run as Granoscope's own files.

#include "import/import_command.h"
#include "import/import_stop.h"

#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The one thing the signal handler does: note which signal came. The readers
// look at it at each buffer of input and end the import, removing its hidden
// files on the way.
volatile std::sig_atomic_t stopSignal = 0;

extern "C" void noteSignal(int signal)
{
    stopSignal = signal;
}

// Installed before anything else, so that no early signal ends us without a word.
// The handler is used once: a second signal ends the program at once.
void catchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

// Ends the program by the signal that stopped it, as it would have ended
// without our handler, so that a shell or a scheduler sees what happened.
[[noreturn]] void dieBy(int signal)
{
    std::cout.flush();
    std::cerr.flush();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    ::_exit(128 + signal);
}

} // namespace

int main(int argc, char** argv)
{
    catchStopSignals();
    granoscope::setImportStopFlag(&stopSignal);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int status =
        granoscope::importCommand(args, std::cout, std::cerr, ::isatty(STDERR_FILENO) != 0);
    // What waits in the buffer (the answer to --help) goes out before the
    // signal is looked at: a signal during that last write is no normal exit.
    std::cout.flush();
    if (const int signal = stopSignal; signal != 0) {
        if (status == 0)
            std::cerr << "granoscope-import: " << (signal == SIGINT ? "SIGINT" : "SIGTERM")
                      << " came after the run was written whole\n";
        dieBy(signal);
    }
    return status;
}
