// SPDX-License-Identifier: MIT
#pragma once
// Plain text tables of particles and contacts with a header row (PFC
// exports, Chrono DEM-Engine's CSV files, experiments, in-house codes):
// whitespace- or comma-separated, one file per step or one file with a step
// column, their roles named by the --particles and --contacts mappings.

#include "import/importer.h"

#include <map>
#include <optional>
#include <string>

namespace granoscope {

ImportReport importColumns(const ImportOptions& options, const ImportProgress& progress);

// "step=frame,id=id,x=x,y=y,r=radius" -> role -> column name; nullopt and
// `error` set for a malformed mapping or an unknown role.
std::optional<std::map<std::string, std::string>>
parseColumnMapping(const std::string& text, bool contacts, std::string& error);

} // namespace granoscope
