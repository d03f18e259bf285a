// SPDX-License-Identifier: MIT
#include "import/importer.h"

#include "import/lammps_import.h"
#include "import/mercury_import.h"

#include <algorithm>

namespace granoscope {

ImportReport importRun(const ImportOptions& options, const ImportProgress& progress)
{
    switch (options.format) {
    case ImportFormat::Lammps:
        return importLammps(options, progress);
    case ImportFormat::Mercury:
        return importMercury(options, progress);
    }
    return {};
}

Capacity fittingCapacity(const ImportReport& report)
{
    return Capacity{}.atLeast({std::max(report.elements, report.grains), report.mostContacts});
}

std::optional<ImportFormat> formatFromName(const std::string& name)
{
    if (name == "lammps")
        return ImportFormat::Lammps;
    if (name == "mercury")
        return ImportFormat::Mercury;
    return std::nullopt;
}

} // namespace granoscope
