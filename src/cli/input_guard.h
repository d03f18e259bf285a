// SPDX-License-Identifier: MIT
#pragma once
// The guard that refuses a granoscope-render command whose log, movie or
// frames would replace one of the files it reads.

#include "cli/render_options.h"

#include <string>
#include <vector>

namespace granoscope::cli {

// The contact files that the output file's name selects, beside it.
std::vector<std::string> contactFilesOf(const std::string& output);

// The reason to refuse a command whose log or frames would replace one of
// the files it reads (compared as files, whatever their names); empty if none.
[[nodiscard]] std::string findOverwrittenInput(const RenderOptions& o);

} // namespace granoscope::cli
