// SPDX-License-Identifier: MIT
#pragma once
// LAMMPS and LIGGGHTS text dumps: particles from a dump custom file, contacts
// from a dump local file.

#include "import/importer.h"

namespace granoscope {

ImportReport importLammps(const ImportOptions& options, const ImportProgress& progress);

} // namespace granoscope
