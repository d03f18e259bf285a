// SPDX-License-Identifier: MIT
// File > "Save log..." (after the divider): the message box as it stands,
// written whole to a text file.

#include "export/frame_writer.h"
#include "viewer/messages.h"
#include "viewer/viewer.h"

namespace granoscope {

void Viewer::saveLog()
{
    const std::optional<std::string> chosen = chooseSaveFile(msg::SaveLogTitle, msg::LogFilter);
    if (!chosen)
        return;
    if (const std::string error = writeFileWhole(*chosen, controls_.Text1); !error.empty()) {
        logMessage(msg::logNotWritten(*chosen, error));
        host_.failed({Failure::Kind::Write, *chosen, error});
        host_.beep();
        return;
    }
    logMessage(msg::logWritten(*chosen));
}

} // namespace granoscope
