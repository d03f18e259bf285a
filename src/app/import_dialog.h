// SPDX-License-Identifier: MIT
#pragma once
// File > "Import run...": another DEM code's files converted into a run beside
// them (or in a folder the user picks when that one cannot be written), with a
// progress dialog, then opened as "Open Output.dat" opens a run.

#include "import/importer.h"

#include <optional>
#include <string>
#include <vector>

namespace granoscope {

class MainWindow;

inline constexpr const char* ImportRunCaption = "Import run...";

// The folder an import of `files` goes to by default: NAME-granoscope beside
// the first file, NAME being that file's name without its last extension.
std::string defaultImportFolder(const std::string& firstFile);

// The format the chosen dialog filter names, or, for "all files", the one the
// first file's extension suggests (.data, .fstat: MercuryDPM; else LAMMPS).
ImportFormat importFormatFor(const std::string& filter, const std::string& firstFile);

// Converts with a progress dialog and opens the run; a failure or a cancel is
// logged in the message box and leaves the window as it was. True when opened.
[[nodiscard]] bool importAndOpen(MainWindow& window, const ImportOptions& options);

// The whole menu command: the file dialog, the folder, importAndOpen.
void importRunCommand(MainWindow& window);

} // namespace granoscope
