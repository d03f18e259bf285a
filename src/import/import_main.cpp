// SPDX-License-Identifier: MIT
// granoscope-import: another DEM code's run as Granoscope's own files.

#include "import/import_command.h"
#include "import/import_stop.h"
#include "io/stop_signals.h"

#include <unistd.h>

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

namespace {

// The readers look at the noted signal at each buffer of input and end the
// import, removing its hidden files on the way (see io/stop_signals.h).
const volatile std::sig_atomic_t& stopSignal = granoscope::stopSignalNoted();

} // namespace

int main(int argc, char** argv)
{
    granoscope::catchStopSignals();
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
        granoscope::dieBySignal(signal);
    }
    return status;
}
