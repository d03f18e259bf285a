// SPDX-License-Identifier: MIT
#pragma once
// MercuryDPM two-dimensional output: particles from a .data file, contacts
// from a .fstat file.

#include "import/importer.h"

namespace granoscope {

ImportReport importMercury(const ImportOptions& options, const ImportProgress& progress);

} // namespace granoscope
