// SPDX-License-Identifier: MIT
#pragma once
// The two LAMMPS dump readers' common part: the ITEM lines of a step of a
// dump custom file (the atoms) or of a dump local file (the pair contacts),
// and the columns each import takes from them.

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
    double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    bool periodic[3] = {false, false, false};
    bool hasBox = false;
    std::vector<std::string> columns;
    std::int64_t line = 0;        // the ITEM: TIMESTEP line
    std::int64_t columnsLine = 0; // the ITEM: ATOMS / ITEM: ENTRIES line
};

// False at the clean end of the file.
bool readDumpHeader(LineReader& in, DumpHeader& h);

// The first of `names` among the columns, or -1.
int findColumn(const DumpHeader& h, std::initializer_list<const char*> names);

enum class Coord { Plain, Scaled, Unwrapped };

struct AtomColumns {
    int id = -1, mol = -1, x = -1, y = -1, z = -1, size = -1;
    Coord xk = Coord::Plain, yk = Coord::Plain, zk = Coord::Plain;
    bool diameter = false;
    std::size_t count = 0;
};

// The columns of the atoms dump; a missing one is an ImportError.
AtomColumns atomColumns(const LineReader& in, const DumpHeader& h);

// A coordinate in the box's units, whatever the column's kind.
double coordinate(double v, Coord k, const DumpHeader& h, int d);

struct LocalColumns {
    int id1 = 0, id2 = 1, fx = 2, fy = 3;
    std::size_t count = 0;
};

// The columns of the dump local file that --ids and --force name.
LocalColumns localColumns(const DumpHeader& h, const ImportOptions& o, const std::string& file);

} // namespace granoscope::lammps
