// SPDX-License-Identifier: MIT
#pragma once
// Writing a file whole: a hidden temporary file beside the target, written,
// then renamed over it. Every writer of a file that must never be seen in
// part uses these (frames, pictures, SVG and PDF pages, movies, imported runs).

#include <string>
#include <string_view>

namespace granoscope {

// A hidden file beside `path`, ".NAME.PID-N.part", made new (never an existing
// file or link of that name) with the usual permissions, open for writing as
// `fd`. The ending keeps it from looking like a frame or a run's file.
struct TemporaryFile {
    std::string path;
    int fd = -1;
};

// Makes the temporary file of `path` in `temp`. Returns an empty string on
// success, otherwise the reason ("Permission denied"); then nothing was made.
[[nodiscard]] std::string createTemporaryBeside(const std::string& path, TemporaryFile& temp);

// Gives the complete temporary file `temp` the name `path`, replacing a file
// or symbolic link of that name (never following it). Returns an empty string
// on success, otherwise the reason; then `temp` is removed.
[[nodiscard]] std::string moveIntoPlace(const std::string& temp, const std::string& path);

// Puts `bytes` at `path` whole or not at all: they go to the temporary file
// beside it, which is renamed over `path` once complete, so no reader (nor an
// interrupted or full-disk run) ever sees part of a file under that name. The
// path is taken byte for byte, whatever its encoding. Returns an empty string
// on success, otherwise the reason ("No space left on device"); nothing is
// left behind.
[[nodiscard]] std::string writeFileWhole(const std::string& path, std::string_view bytes);

} // namespace granoscope
