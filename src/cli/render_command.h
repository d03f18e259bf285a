// SPDX-License-Identifier: MIT
#pragma once
// granoscope-render without its main(): drives the window's viewer with a
// scripted host, in the order the window's controls would be used, and turns
// the failures the viewer reports into an exit status.

#include "cli/render_options.h"

#include <csignal>
#include <iosfwd>
#include <string>
#include <vector>

namespace granoscope {

namespace exitcode {
inline constexpr int Success = 0;
inline constexpr int FileError = 1;
inline constexpr int UsageError = 2;
} // namespace exitcode

// Runs the options. The log (--log -) goes to `out`; reasons for failure and,
// when `errIsTerminal`, the progress line go to `err`. The exit status comes
// from the failures the viewer reports (Host::failed), a failed log write, or
// `stopSignal`: once it holds a signal number, the run stops after the frame
// in progress, flushes the log and returns 128 + that number.
// A QGuiApplication must exist: the drawing writes numbers with Qt's fonts.
[[nodiscard]] int runRender(const RenderOptions& options, std::ostream& out, std::ostream& err,
                            bool errIsTerminal = false,
                            const volatile std::sig_atomic_t* stopSignal = nullptr);

// Answers a parse that asks for no run: the help, the version, or a usage error.
[[nodiscard]] int answerWithoutRun(const ParseResult& parsed, std::ostream& out, std::ostream& err);

// The whole command after the program name: parse, then answer or run.
[[nodiscard]] int renderCommand(const std::vector<std::string>& args, std::ostream& out,
                                std::ostream& err, bool errIsTerminal = false,
                                const volatile std::sig_atomic_t* stopSignal = nullptr);

} // namespace granoscope
