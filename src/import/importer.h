// SPDX-License-Identifier: MIT
#pragma once
// Converts the files of another DEM code into a Granoscope run: the four files
// the viewer reads, written into one folder. Each format streams its files, so
// the memory needed follows the particles of one step, not the length of the run.

#include "model/capacity.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace granoscope {

enum class ImportFormat { Lammps, Mercury, Vtk, Columns };

struct ImportOptions {
    ImportFormat format = ImportFormat::Lammps;
    std::vector<std::string> files;
    std::string outDir;
    // LAMMPS dump local: the columns of the two atom ids and of the force on
    // the first atom, as names from the ENTRIES line or 1-based numbers.
    std::optional<std::string> ids;   // "A,B"; default "1,2"
    std::optional<std::string> force; // "FX,FY" or "FX,FY,FZ"; default "3,4"
    // The saved steps to import, by LAMMPS timestep or MercuryDPM time, both ends included.
    std::optional<std::string> times; // "A:B"
    // MercuryDPM: wall contacts go to four segment walls along the domain
    // instead of to element 0.
    bool wallSegments = false;
    // VTK XML (see vtk_import.h): the array names a code writes, and overrides.
    std::optional<std::string> preset;         // "yade", "liggghts" or "mercury"
    std::optional<std::string> particleRadius; // point array of the radii
    std::optional<std::string> particleIds;    // point array of the particle ids
    std::optional<std::string> contactIds;     // "A,B": arrays of the two particle ids
    std::optional<std::string> contactForce;   // force on the first particle, or normal force
    std::optional<std::string> plane;          // "xy", "xz" or "yz": taken as the run's plane
    // vtk, columns: "LX[,LY]", the periodic lengths (0: not periodic) by
    // which a contact's second particle is the first's nearest image.
    std::optional<std::string> periodic;
    // Column files (see column_import.h): "role=column,..." for each table.
    std::optional<std::string> particleColumns;
    std::optional<std::string> contactColumns;
    // The most elements and contacts a step of the run may have: the
    // viewer's default, or the most it can be raised to when the viewer
    // opens the run with a capacity that fits it.
    Capacity capacity;
};

struct ImportReport {
    int steps = 0;
    int grains = 0;
    int elements = 0;
    std::int64_t contacts = 0;
    std::int32_t mostContacts = 0; // in one step
    std::int64_t bytesRead = 0;
    // Things the user should know: steps left out, z ignored, walls absent...
    std::vector<std::string> notes;
};

// Called now and then with the bytes read so far and the bytes to read in all.
using ImportProgress = std::function<void(std::int64_t done, std::int64_t total)>;

// The reason an import would replace one of its own files (a dump named
// output.dat imported into its own folder), compared as files; empty if none.
[[nodiscard]] std::string findImportClash(const ImportOptions& options);

// Throws ImportError (file, line, reason) on the first problem, and before
// anything is written when findImportClash finds a clash; the folder then
// holds no new run.
ImportReport importRun(const ImportOptions& options, const ImportProgress& progress = {});

// "LX" or "LX,LY" with lengths >= 0; nullopt when malformed.
std::optional<std::pair<double, double>> parsePeriodicLengths(const std::string& text);

// A capacity that holds the imported run (at least the default).
Capacity fittingCapacity(const ImportReport& report);

// "lammps", "mercury", "vtk" or "columns"; nullopt for any other word.
[[nodiscard]] std::optional<ImportFormat> formatFromName(const std::string& name);

} // namespace granoscope
