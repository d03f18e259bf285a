// SPDX-License-Identifier: MIT
#pragma once
// Hidden part files of frames whose writer was killed outright (SIGKILL, a
// crash, a power cut) before it could remove them: ".temp1001.bmp.PID-N.part".

#include <string>

namespace granoscope {

// The hidden folder a later job of `--jobs N` writes its frames into,
// ".granoscope-job-PID-XXXXXX", begins so.
inline constexpr char JobFolderPrefix[] = ".granoscope-job-";

// Removes the part files of frames in `folder` whose writing process no
// longer lives, and the job folders (with their frames) of such processes;
// those of a living process (another export into the same folder) and every
// other file stay. Returns how many were removed.
int removeLeftoverFrameParts(const std::string& folder);

// True when `name` is such a part file; `pid` then holds its writer's process id.
bool isFramePartName(const std::string& name, long& pid);

// True when `name` is such a job folder's; `pid` then holds its process id.
bool isJobFolderName(const std::string& name, long& pid);

} // namespace granoscope
