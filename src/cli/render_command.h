#pragma once
// granoscope-render without its main(): drives the window's viewer with a
// scripted host, in the order the window's controls would be used, and turns
// what the viewer logged into an exit status.

#include "cli/render_options.h"

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace granoscope {

namespace exitcode {
inline constexpr int Success = 0;
inline constexpr int FileError = 1;
inline constexpr int UsageError = 2;
} // namespace exitcode

// True for the messages by which the viewer reports a file it could not read,
// draw or write: the run stops there and the command fails.
bool isFailureMessage(std::string_view text);

// Runs the options. The log (--log -) goes to `out`; reasons for failure and,
// when `errIsTerminal`, the progress line go to `err`.
// A QGuiApplication must exist: the drawing writes numbers with Qt's fonts.
int runRender(const RenderOptions& options, std::ostream& out, std::ostream& err,
              bool errIsTerminal = false);

// Answers a parse that asks for no run: the help, the version, or a usage error.
int answerWithoutRun(const ParseResult& parsed, std::ostream& out, std::ostream& err);

// The whole command after the program name: parse, then answer or run.
int renderCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                  bool errIsTerminal = false);

} // namespace granoscope
