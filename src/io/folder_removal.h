// SPDX-License-Identifier: MIT
#pragma once
// Removing folders of finished files quickly: a program that must end soon
// (after a signal) waits on gigabytes of unlinks, and one unlink of a file
// the disk has not written yet can wait long; several at once wait together.

#include <string>
#include <vector>

namespace granoscope {

// Removes the files of each of `folders` (not their subfolders) on up to
// eight threads side by side, then the folders. Returns how many folders are
// gone; a folder that holds something else stays, with that.
int removeFolders(const std::vector<std::string>& folders);

} // namespace granoscope
