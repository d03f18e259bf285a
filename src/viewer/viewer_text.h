// SPDX-License-Identifier: MIT
#pragma once
// Small text helpers the Viewer's member files share.

#include <cstdio>
#include <string>

namespace granoscope::viewer_text {

// A number as printf's `format` writes it (the log's fixed forms).
inline std::string withDigits(const char* format, double v)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

// The file part of a path.
inline std::string baseName(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace granoscope::viewer_text
