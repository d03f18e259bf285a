// SPDX-License-Identifier: MIT
#pragma once
// Writing a file whole: the one helper every writer of a finished file uses
// (frames, pictures, SVG and PDF pages).

#include <string>
#include <string_view>

namespace granoscope {

// Puts `bytes` at `path` whole or not at all: they go to a hidden file in the
// same folder, which is renamed over `path` once complete, so no reader (nor
// an interrupted or full-disk run) ever sees part of a file under that name.
// A symbolic link of that name is replaced, never followed. The path is taken
// byte for byte, whatever its encoding. Returns an empty string on success,
// otherwise the reason ("No space left on device"); nothing is left behind.
[[nodiscard]] std::string writeFileWhole(const std::string& path, std::string_view bytes);

} // namespace granoscope
