// SPDX-License-Identifier: MIT
#pragma once
// granoscope-import without its main(): the arguments, the help text, the
// progress line and the exit status around importRun.

#include "import/importer.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace granoscope {

namespace importexit {
inline constexpr int Success = 0;
inline constexpr int FileError = 1;
inline constexpr int UsageError = 2;
} // namespace importexit

struct ImportArgs {
    enum class Action { Run, Help, Version, UsageError };
    Action action = Action::Run;
    ImportOptions options;
    bool quiet = false;
    std::string error;
};

// The arguments after the program name: FORMAT --out DIR [options] FILES...
[[nodiscard]] ImportArgs parseImportArgs(const std::vector<std::string>& args);

std::string importUsage();

// Runs the import; notes and failures go to `err`, and when `progressLine`
// is set a progress line on `err` that rewrites itself.
[[nodiscard]] int runImport(const ImportArgs& args, std::ostream& out, std::ostream& err,
                            bool progressLine);

[[nodiscard]] int importCommand(const std::vector<std::string>& args, std::ostream& out,
                                std::ostream& err, bool progressLine = false);

} // namespace granoscope
