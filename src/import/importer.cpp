// SPDX-License-Identifier: MIT
#include "import/importer.h"

#include "import/column_import.h"
#include "import/lammps_import.h"
#include "import/mercury_import.h"
#include "import/vtk_import.h"
#include "model/number_stream.h"

#include <cmath>

#include <algorithm>

namespace granoscope {

ImportReport importRun(const ImportOptions& options, const ImportProgress& progress)
{
    switch (options.format) {
    case ImportFormat::Lammps:
        return importLammps(options, progress);
    case ImportFormat::Mercury:
        return importMercury(options, progress);
    case ImportFormat::Vtk:
        return importVtk(options, progress);
    case ImportFormat::Columns:
        return importColumns(options, progress);
    }
    return {};
}

std::optional<std::pair<double, double>> parsePeriodicLengths(const std::string& text)
{
    const auto comma = text.find(',');
    const auto x = parseDecimal(text.substr(0, comma));
    const auto y = comma == std::string::npos ? std::optional<double>(0.0)
                                              : parseDecimal(text.substr(comma + 1));
    if (!x || !y || !(*x >= 0) || !(*y >= 0) || !std::isfinite(*x) || !std::isfinite(*y))
        return std::nullopt;
    return std::make_pair(*x, *y);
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
    if (name == "vtk")
        return ImportFormat::Vtk;
    if (name == "columns")
        return ImportFormat::Columns;
    return std::nullopt;
}

} // namespace granoscope
