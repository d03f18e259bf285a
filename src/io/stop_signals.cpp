// SPDX-License-Identifier: MIT
#include "io/stop_signals.h"

#include <unistd.h>

#include <iostream>

namespace granoscope {

namespace {

// The one thing the handler may do: note which signal came.
volatile std::sig_atomic_t noted = 0;

extern "C" void noteSignal(int signal)
{
    noted = signal;
}

} // namespace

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

const volatile std::sig_atomic_t& stopSignalNoted()
{
    return noted;
}

void dieBySignal(int signal)
{
    std::cout.flush();
    std::cerr.flush();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    std::raise(signal);
    ::_exit(128 + signal); // not reached: the default action of SIGINT and SIGTERM ends the process
}

} // namespace granoscope
