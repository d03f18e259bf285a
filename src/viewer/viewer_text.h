// SPDX-License-Identifier: MIT
#pragma once
// Small text helpers the Viewer's member files share.

#include "model/number_text.h"

#include <string>

namespace granoscope::viewer_text {

// The file part of a path.
inline std::string baseName(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace granoscope::viewer_text
