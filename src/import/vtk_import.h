// SPDX-License-Identifier: MIT
#pragma once
// VTK XML runs (YADE's VTKRecorder, LIGGGHTS dump custom/vtk and
// local/gran/vtk, MercuryDPM's particle files, and any code writing points
// with a radius array): a series of particle files and, optionally, a series
// of contact files, each a .pvd file or a list of .vtu/.vtp files.

#include "import/importer.h"

#include <string>
#include <vector>

namespace granoscope {

ImportReport importVtk(const ImportOptions& options, const ImportProgress& progress);

// One file of a series and the step it holds.
struct SeriesFile {
    std::string path;
    double key = 0;        // .pvd timestep, or the last number in the file name
    std::string label;     // "time 0.5" or "step 1200", for import-steps.txt and messages
    std::int64_t line = 0; // line of its DataSet in the .pvd file, 0 for a list
};

// The DataSet list of a .pvd file, in timestep order, with the file names
// taken relative to the .pvd file's folder. Throws ImportError naming the
// .pvd file and line for a file that does not exist or a malformed entry.
std::vector<SeriesFile> readPvdSeries(const std::string& pvdPath);

} // namespace granoscope
