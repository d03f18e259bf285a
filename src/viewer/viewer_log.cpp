// SPDX-License-Identifier: MIT
// File > "Save log..." (after the divider): the message box as it stands,
// written whole to a text file; Animation > "Export frames..." (after the
// divider): the export's frames where and as the user chose.

#include "export/frame_writer.h"
#include "viewer/messages.h"
#include "viewer/viewer.h"

#include <tuple>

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

void Viewer::exportFramesAs(const FrameExport& e)
{
    // The export's own choices for this one export; "Successive bmps" keeps its own.
    const auto kept = std::tuple{frameDir_, frameFormat_, frameSize_, framePrefix_, lineScale_};
    frameDir_ = e.folder;
    frameFormat_ = e.format;
    frameSize_ = e.size;
    framePrefix_ = e.prefix;
    lineScale_ = e.lineScale;
    framesWritten_ = 0;
    successiveBmps();
    std::tie(frameDir_, frameFormat_, frameSize_, framePrefix_, lineScale_) = kept;
    logMessage(msg::framesExported(framesWritten_, e.folder));
}

} // namespace granoscope
