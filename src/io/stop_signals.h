// SPDX-License-Identifier: MIT
#pragma once
// SIGINT and SIGTERM as the command-line programs take them: the signal is
// noted, the program finishes what it must write, then ends by the signal.

#include <csignal>

namespace granoscope {

// Installs the handler that notes SIGINT and SIGTERM, used once (a second
// signal ends the program at once, as it would without a handler), and
// ignores SIGPIPE and SIGXFSZ so that a reader that went away or a file
// beyond the size limit is a write error that is reported, not a silent
// death. Called first thing in main, so that no early signal goes unnoted.
void catchStopSignals();

// The number of the stop signal that came, 0 until one does.
const volatile std::sig_atomic_t& stopSignalNoted();

// Ends the program by `signal`, as it would have ended without our handler,
// so that a shell or a scheduler sees the signal (a shell reports 128 + the
// signal: 130, 143) and not a normal exit. Standard output and error are
// flushed first.
[[noreturn]] void dieBySignal(int signal);

} // namespace granoscope
