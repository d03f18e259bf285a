// SPDX-License-Identifier: MIT
// granoscope-render: the viewer's pictures and frame series without a display.

#include "cli/render_command.h"
#include "import/import_stop.h"
#include "io/stop_signals.h"
#include "model/number_text.h"

#include <QGuiApplication>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// SIGINT and SIGTERM end the run after the frame in progress (see
// io/stop_signals.h); the run looks at the noted signal between frames.
const volatile std::sig_atomic_t& stopSignal = granoscope::stopSignalNoted();

// A closed standard stream's number would go to the next file we open, and
// the log or a message would land in a frame. Each closed one is held by
// /dev/null; true when standard output was closed.
bool holdClosedStandardStreams()
{
    bool outClosed = false;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1)
            continue;
        outClosed = outClosed || fd == STDOUT_FILENO;
        const int held = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
    return outClosed;
}

// Standard error carries our own messages only: Qt's notes (such as the one
// about XDG_RUNTIME_DIR) are dropped, its critical errors kept.
void qtMessage(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::cerr << "granoscope-render: Qt: " << text.toStdString() << '\n';
}

} // namespace

// --help and --version: their text reaches standard output or the command fails.
int answerOnStandardOutput(const granoscope::ParseResult& parsed, bool outClosed)
{
    using Action = granoscope::ParseResult::Action;
    const bool writes = parsed.action == Action::Help || parsed.action == Action::Version;
    if (writes && outClosed) {
        std::cerr << "granoscope-render: cannot write to standard output: it is closed\n";
        return granoscope::exitcode::FileError;
    }
    const int status = granoscope::answerWithoutRun(parsed, std::cout, std::cerr);
    if (writes && !std::cout.flush()) {
        std::cerr << "granoscope-render: cannot write to standard output: " << std::strerror(errno)
                  << '\n';
        return granoscope::exitcode::FileError;
    }
    return status;
}

int main(int argc, char** argv)
{
    // First of all, so that a signal in the first milliseconds (while Qt
    // starts) is noted and acted on like any other.
    granoscope::catchStopSignals();
    granoscope::setImportStopFlag(&stopSignal);
    const bool outClosed = holdClosedStandardStreams();

    // Our arguments are read before Qt sees any, so that an option Qt knows
    // (such as -platform) can never be taken from the command line by surprise.
    const std::vector<std::string> args(argv + 1, argv + argc);
    const granoscope::ParseResult parsed = granoscope::parseRenderArgs(args);
    if (parsed.action != granoscope::ParseResult::Action::Run) {
        const int status = answerOnStandardOutput(parsed, outClosed);
        if (stopSignal != 0)
            granoscope::dieBySignal(stopSignal);
        return status;
    }
    if (outClosed && parsed.options.logFile == "-") {
        std::cerr << "granoscope-render: cannot write the log to standard output: it is closed\n";
        return granoscope::exitcode::FileError;
    }
    if (outClosed && parsed.options.statsFile == "-") {
        std::cerr << "granoscope-render: the statistics file - cannot be written (standard "
                     "output is closed)\n";
        return granoscope::exitcode::FileError;
    }

    // Drawing needs a QGuiApplication for its fonts, but never a screen: a
    // platform chosen for other programs (xcb without a display) would abort us.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(qtMessage);
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QGuiApplication app(qtArgc, qtArgv);
    granoscope::keepCNumbersAndMessages(); // Qt has just set the locale from the environment

    const int status = granoscope::runRender(parsed.options, std::cout, std::cerr,
                                             ::isatty(STDERR_FILENO) != 0, &stopSignal);
    // What waits in the buffer (rows to standard output) goes out first, so
    // that a signal during that last write is seen too.
    std::cout.flush();
    // Never a normal exit after a signal: one that came after the last frame
    // (the run then is whole) ends the program by it too.
    if (stopSignal != 0 && status == 0)
        std::cerr << "granoscope-render: " << (stopSignal == SIGINT ? "SIGINT" : "SIGTERM")
                  << " came after the last frame; everything was written\n";
    // After a signal the run has written what it must (the frame in progress,
    // the log, the statistics, the message); the program then dies by it.
    if (stopSignal != 0 && (status == 128 + stopSignal || status == 0))
        granoscope::dieBySignal(stopSignal);
    return status;
}
