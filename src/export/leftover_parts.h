// SPDX-License-Identifier: MIT
#pragma once
// Hidden part files of frames whose writer was killed outright (SIGKILL, a
// crash, a power cut) before it could remove them: ".temp1001.bmp.PID-N.part".

#include <string>

namespace granoscope {

// Removes the part files of frames in `folder` whose writing process no
// longer lives; files of a living process (another export into the same
// folder) and every other file stay. Returns how many were removed.
int removeLeftoverFrameParts(const std::string& folder);

// True when `name` is such a part file; `pid` then holds its writer's process id.
bool isFramePartName(const std::string& name, long& pid);

} // namespace granoscope
