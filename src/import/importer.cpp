// SPDX-License-Identifier: MIT
#include "import/importer.h"

#include "import/column_import.h"
#include "import/import_error.h"
#include "import/lammps_import.h"
#include "import/mercury_import.h"
#include "import/run_writer.h"
#include "import/vtk_import.h"
#include "model/number_stream.h"

#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include <algorithm>

namespace granoscope {

// Hands an import to the reader of its format and holds small helpers around that call. importRun
// first asks findImportClash, which compares the existing output files with the inputs, so that an
// import that would overwrite its own source ends before a reader starts. The reader's
// ImportReport goes back to the caller, and fittingCapacity can derive a capacity from it.
std::string findImportClash(const ImportOptions& options)
{
    // Compared as files (device and inode), so that a link, another spelling
    // of the folder or a symbolic link is caught as well as the same name.
    const auto identity = [](const std::string& path) -> std::optional<std::pair<dev_t, ino_t>> {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return std::nullopt;
        return std::pair{st.st_dev, st.st_ino};
    };
    for (const char* name : RunWriter::FileNames) {
        const std::string out = (std::filesystem::path(options.outDir) / name).string();
        const auto outId = identity(out);
        // An output that does not exist yet cannot be an input. Without this skip, a missing input
        // would match it, because two empty optionals compare equal.
        if (!outId)
            continue;
        for (const std::string& file : options.files)
            if (identity(file) == outId)
                return "the converted file " + out + " would replace the imported file " + file +
                       "; choose another --out folder";
    }
    return {};
}

ImportReport importRun(const ImportOptions& options, const ImportProgress& progress)
{
    // Checked here as well for callers that do not come through runImport.
    if (const std::string clash = findImportClash(options); !clash.empty())
        throw ImportError(options.outDir, 0, clash);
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
    // Without a comma, `comma` is npos and substr takes the whole text: "10" gives (10, 0).
    const auto x = parseDecimal(text.substr(0, comma));
    const auto y = comma == std::string::npos ? std::optional<double>(0.0)
                                              : parseDecimal(text.substr(comma + 1));
    // Written as !(x >= 0) so that NaN is refused too; x < 0 would let it pass.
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
