// SPDX-License-Identifier: MIT
#pragma once
// Small text helpers the Viewer's member files share.

#include "model/number_text.h"
#include "model/run_files.h"

#include <optional>
#include <string>

namespace granoscope::viewer_text {

// The file part of a path.
inline std::string baseName(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The case suffix of an output file's name: the name less "out-" and ".dat".
// A name in UTF-8 is cut in characters, so a name in Japanese splits where it
// should; any other name (a Latin-1 byte, say) is cut in bytes, so that the
// contact files beside it are found under the same bytes. Nothing when the
// name is shorter than eight characters.
[[nodiscard]] std::optional<std::string> caseSuffix(const std::string& filepart);

// The contact files that the output file `filepart` (its name, without the
// folder) selects: its case suffix through contactFileNames. Nothing when the
// name is too short to hold a case suffix.
std::optional<ContactFileNames> contactFileNamesFor(const std::string& filepart);

} // namespace granoscope::viewer_text
