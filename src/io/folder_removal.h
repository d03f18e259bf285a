// SPDX-License-Identifier: MIT
#pragma once
// Removing folders of finished files without keeping a program that must end
// soon (after a signal) waiting on gigabytes of unlinks.

#include <chrono>
#include <string>
#include <vector>

namespace granoscope {

// Removes the files of each of `folders` (not their subfolders) and then the
// folder, here until `deadline`. What is left then is removed by one process
// of its own, in a session of its own (no terminal signal reaches it), which
// goes on after this one has ended. Returns how many folders were gone
// before the deadline; a folder that cannot be opened is left as it is.
int removeFoldersBy(const std::vector<std::string>& folders,
                    std::chrono::steady_clock::time_point deadline);

} // namespace granoscope
