// SPDX-License-Identifier: MIT
#pragma once
// The two LAMMPS dump readers' common part: the ITEM lines of a step of a
// dump custom file (the atoms) or of a dump local file (the pair contacts),
// its box, and the columns each import takes from them.

#include "import/importer.h"
#include "import/line_reader.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace granoscope::lammps {

enum class DumpKind { Atoms, Local };

// The ITEM lines of one dump step, up to the line that names the columns.
struct DumpHeader {
    DumpKind kind = DumpKind::Atoms;
    std::int64_t timestep = 0;
    std::int64_t count = -1;
    // The box of this step: its edges (for a tilted box those of the
    // parallelogram before the tilt, not the bounding box the dump writes),
    // and the tilt factors xy, xz, yz.
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    double xy = 0, xz = 0, yz = 0;
    bool periodic[3] = {false, false, false};
    bool hasBox = false;
    std::vector<std::string> columns;
    std::int64_t line = 0;        // the ITEM: TIMESTEP line
    std::int64_t columnsLine = 0; // the ITEM: ATOMS / ITEM: ENTRIES line
};

enum class Coord { Plain, Scaled, Unwrapped };

struct AtomColumns {
    int id = -1, mol = -1, x = -1, y = -1, z = -1, size = -1;
    Coord xk = Coord::Plain, yk = Coord::Plain, zk = Coord::Plain;
    bool diameter = false;
    std::size_t count = 0;
};

struct LocalColumns {
    int id1 = 0, id2 = 1, fx = 2, fy = 3;
    std::size_t count = 0;
};

// False at the clean end of the file.
[[nodiscard]] bool readDumpHeader(LineReader& in, DumpHeader& h);

AtomColumns atomColumns(const LineReader& in, const DumpHeader& h);

double coordinate(double v, Coord k, const DumpHeader& h, int d);

// The nearest periodic image of the vector (dx, dy) between two atoms in the
// box of their step: in a periodic direction the vector is moved by whole
// box vectors, (lx, 0) along x and, for a tilted box, (xy, ly) along y,
// y first, as LAMMPS finds the nearest image.
void nearestImage(const DumpHeader& h, double& dx, double& dy);

LocalColumns localColumns(const DumpHeader& h, const ImportOptions& o, const std::string& file);

} // namespace granoscope::lammps
