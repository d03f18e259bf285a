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

// A file a command writes besides its frames: its role in messages ("the
// log") and its path. Standard output ("-") is no file here.
struct WrittenFile {
    std::string role;
    std::string path;
};

// Every file the command writes besides its frames. A new output option adds
// its file here, and the check below covers it against every input, every
// other output and the frames.
std::vector<WrittenFile> writtenFiles(const RenderOptions& o);

// The reason to refuse a command, before anything is opened: a written file
// (the log, the statistics, the movie, ...) or a frame that is one of the
// files read, two written files that are one file, or a written file that a
// frame would replace. Compared as files (device and inode) where they exist,
// by their resolved paths otherwise; empty if none.
[[nodiscard]] std::string findOverwrittenInput(const RenderOptions& o);

} // namespace granoscope::cli
