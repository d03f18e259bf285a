// SPDX-License-Identifier: MIT
#include "import/lammps_dump.h"

#include "import/import_error.h"
#include "model/number_stream.h"

#include <algorithm>
#include <cmath>

namespace granoscope::lammps {

namespace {

// Parses the ITEM lines of a LAMMPS dump step and works out which data columns an import needs. A
// caller reads a header first, which leaves the reader at the step's first data row; it must then
// consume exactly the counted rows before asking for the next header. Column lookups turn the
// header's names into zero-based indices, with -1 for an absent atom column. The same header
// supplies the box used to convert scaled coordinates and to find nearest periodic images, so each
// step must be interpreted with its own box.
bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

std::string_view nextLineOrFail(LineReader& in, std::string_view line, const char* what)
{
    if (!in.next(line))
        in.fail(std::string("the dump ends where ") + what + " should follow");
    return line;
}

// An ITEM: BOX BOUNDS line and its three lines of bounds. A tilted
// (triclinic) box, "ITEM: BOX BOUNDS xy xz yz pp pp pp", writes its bounding
// box and a tilt factor on each line; the edges of the box are worked back
// from them as LAMMPS's dump documentation gives it.
void readBox(LineReader& in, std::string_view line, DumpHeader& h)
{
    // The prefix up to here, "ITEM: BOX BOUNDS", is 16 characters long and the caller has matched
    // it, so the cut cannot run past the end of the line.
    std::vector<std::string_view> f;
    splitFields(line.substr(16), f);
    // This must be settled before the loop below, which reuses f for the fields of the bounds
    // lines.
    const bool tilted = f.size() >= 3 && f[0] == "xy" && f[1] == "xz" && f[2] == "yz";
    // Periodicity flags are the last three words.
    if (f.size() >= 3)
        for (int d = 0; d < 3; ++d)
            h.periodic[d] = f[f.size() - 3 + static_cast<std::size_t>(d)] == "pp";
    double tilt[3] = {0, 0, 0};
    for (int d = 0; d < 3; ++d) {
        line = nextLineOrFail(in, line, "the box bounds");
        splitFields(line, f);
        if (f.size() < (tilted ? 3u : 2u))
            in.fail(std::string(tilted ? "expected two box bounds and a tilt factor, found "
                                       : "expected two box bounds, found ") +
                    quotedField(line));
        h.lo[d] = parseReal(in, f[0], "the low box bound");
        h.hi[d] = parseReal(in, f[1], "the high box bound");
        if (tilted)
            tilt[d] = parseReal(in, f[2], "the tilt factor");
    }
    h.xy = tilt[0];
    h.xz = tilt[1];
    h.yz = tilt[2];
    // The bounding box reaches past the edges by the tilt, so the tilt is taken off again. With xy
    // = 2, xz = 0 and bounds 0 to 12, lo stays 0 and hi becomes 10; with xy = -2 and bounds -2 to
    // 10, the edges are again 0 and 10. Zero tilts leave the bounds unchanged.
    h.lo[0] -= std::min({0.0, h.xy, h.xz, h.xy + h.xz});
    h.hi[0] -= std::max({0.0, h.xy, h.xz, h.xy + h.xz});
    h.lo[1] -= std::min(0.0, h.yz);
    h.hi[1] -= std::max(0.0, h.yz);
    h.hasBox = true;
}

} // namespace

// False at the clean end of the file.
bool readDumpHeader(LineReader& in, DumpHeader& h)
{
    std::string_view line;
    // Blank lines are tolerated between steps but not inside a header, where each line must match
    // a known ITEM. At the end of the file h keeps its earlier contents, so callers must go by the
    // return value.
    do {
        if (!in.next(line))
            return false;
    } while (line.find_first_not_of(" \t") == std::string_view::npos);
    if (line != "ITEM: TIMESTEP")
        in.fail("expected \"ITEM: TIMESTEP\", found " + quotedField(line));
    // Callers reuse one header for successive steps. Without this reset the column names would
    // pile up, and an old count would hide a missing one.
    h = DumpHeader{};
    h.line = in.lineNumber();
    std::vector<std::string_view> f;
    line = nextLineOrFail(in, line, "the timestep");
    splitFields(line, f);
    if (f.size() != 1)
        in.fail("expected the timestep, found " + quotedField(line));
    h.timestep = parseWhole(in, f[0], "the timestep");
    for (;;) {
        line = nextLineOrFail(in, line, "an ITEM line");
        if (line == "ITEM: NUMBER OF ATOMS" || line == "ITEM: NUMBER OF ENTRIES") {
            line = nextLineOrFail(in, line, "the count");
            splitFields(line, f);
            if (f.size() != 1)
                in.fail("expected the count, found " + quotedField(line));
            h.count = parseWhole(in, f[0], "the count");
            // Refusing negative counts also keeps -1 free to mean that no count line was seen,
            // which the check at the columns line relies on.
            if (h.count < 0)
                in.fail("negative count " + quotedField(f[0]));
        } else if (startsWith(line, "ITEM: BOX BOUNDS")) {
            readBox(in, line, h);
        } else if (line == "ITEM: TIME" || line == "ITEM: UNITS") {
            nextLineOrFail(in, line, "its value");
        } else if (startsWith(line, "ITEM: ATOMS") || startsWith(line, "ITEM: ENTRIES")) {
            // The column names end the header, so the count has to come before them. The offsets
            // 11 and 13 are the lengths of "ITEM: ATOMS" and "ITEM: ENTRIES".
            h.kind = startsWith(line, "ITEM: ATOMS") ? DumpKind::Atoms : DumpKind::Local;
            h.columnsLine = in.lineNumber();
            splitFields(line.substr(h.kind == DumpKind::Atoms ? 11 : 13), f);
            for (const auto c : f)
                h.columns.emplace_back(c);
            if (h.count < 0)
                in.fail("no NUMBER OF ATOMS or NUMBER OF ENTRIES before this line");
            return true;
        } else {
            in.fail("unexpected line in a dump step header: " + quotedField(line));
        }
    }
}

namespace {

// On a repeated column name the first one wins.
int findColumn(const DumpHeader& h, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        for (std::size_t i = 0; i < h.columns.size(); ++i)
            if (h.columns[i] == n)
                return static_cast<int>(i);
    return -1;
}

// Tries the plain name, then the unwrapped one, then the scaled one, and records which matched so
// that the value can be converted later. If none matches, col ends as -1 and kind is left alone.
void findCoordinate(const DumpHeader& h, const char* plain, const char* unwrapped,
                    const char* scaled, int& col, Coord& kind)
{
    if ((col = findColumn(h, {plain})) >= 0)
        kind = Coord::Plain;
    else if ((col = findColumn(h, {unwrapped})) >= 0)
        kind = Coord::Unwrapped;
    else if ((col = findColumn(h, {scaled})) >= 0)
        kind = Coord::Scaled;
}

} // namespace

// The columns id, x, y and a size are required; mol and z may stay -1, and readers must test for
// that before indexing a row.
AtomColumns atomColumns(const LineReader& in, const DumpHeader& h)
{
    AtomColumns c;
    c.count = h.columns.size();
    c.id = findColumn(h, {"id"});
    c.mol = findColumn(h, {"mol"});
    findCoordinate(h, "x", "xu", "xs", c.x, c.xk);
    findCoordinate(h, "y", "yu", "ys", c.y, c.yk);
    findCoordinate(h, "z", "zu", "zs", c.z, c.zk);
    c.size = findColumn(h, {"radius"});
    // A radius column takes precedence. The flag tells the reader of the rows to halve the value.
    if (c.size < 0) {
        c.size = findColumn(h, {"diameter"});
        c.diameter = true;
    }
    const auto missing = [&](const char* what) {
        throw ImportError(in.name(), h.columnsLine,
                          "ITEM: ATOMS has no " + std::string(what) + " column");
    };
    if (c.id < 0)
        missing("id");
    if (c.x < 0)
        missing("x (or xu, xs)");
    if (c.y < 0)
        missing("y (or yu, ys)");
    if (c.size < 0)
        missing("radius (or diameter)");
    return c;
}

// A scaled value is a fraction of the box edge: 0.25 between 2 and 10 gives 4. Other values pass
// unchanged.
double coordinate(double v, Coord k, const DumpHeader& h, int d)
{
    return k == Coord::Scaled ? h.lo[d] + v * (h.hi[d] - h.lo[d]) : v;
}

// The nearest periodic image of the vector (dx, dy) between two atoms in the
// box of their step: in a periodic direction the vector is moved by whole
// box vectors, (lx, 0) along x and, for a tilted box, (xy, ly) along y,
// y first, as LAMMPS finds the nearest image.
void nearestImage(const DumpHeader& h, double& dx, double& dy)
{
    const double lx = h.hi[0] - h.lo[0], ly = h.hi[1] - h.lo[1];
    if (h.periodic[1] && ly > 0) {
        // With ly = 10, dy = 9 gives k = 1 and dy becomes -1; dx must move by the same k times xy,
        // or the shift would not be a box vector. This changes dx, so x is rounded afterwards.
        const double k = std::nearbyint(dy / ly);
        dy -= k * ly;
        dx -= k * h.xy;
    }
    if (h.periodic[0] && lx > 0)
        dx -= lx * std::nearbyint(dx / lx);
}

namespace {

// A column given as a name from the ENTRIES line or as a 1-based number.
int localColumn(const DumpHeader& h, const std::string& wanted, const std::string& option,
                const std::string& file)
{
    for (std::size_t i = 0; i < h.columns.size(); ++i)
        if (h.columns[i] == wanted)
            return static_cast<int>(i);
    // Names are tried first, so a column actually called "2" wins over the second column. As a
    // number, "3" gives index 2; fractions and numbers outside 1 to the column count are refused
    // before the cast.
    const auto n = parseDecimal(wanted);
    if (n && *n == std::floor(*n) && *n >= 1 && *n <= static_cast<double>(h.columns.size()))
        return static_cast<int>(*n) - 1;
    throw ImportError(file, h.columnsLine,
                      option + ": no column " + quotedField(wanted) + " in ITEM: ENTRIES (" +
                          std::to_string(h.columns.size()) + " columns)");
}

// Empty items are kept, so "3,4," yields three items and the callers' size checks count them.
std::vector<std::string> splitList(const std::string& s)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto comma = s.find(',', start);
        out.push_back(s.substr(start, comma == std::string::npos ? comma : comma - start));
        if (comma == std::string::npos)
            return out;
        start = comma + 1;
    }
}

} // namespace

LocalColumns localColumns(const DumpHeader& h, const ImportOptions& o, const std::string& file)
{
    LocalColumns c;
    c.count = h.columns.size();
    const auto ids = splitList(o.ids.value_or("1,2"));
    // The default splits into two items, so this branch implies that the option was given and can
    // be dereferenced. The same holds for the force option below.
    if (ids.size() != 2)
        throw ImportError(file, 0, "--ids: expected two columns A,B, got \"" + *o.ids + "\"");
    const auto force = splitList(o.force.value_or("3,4"));
    // A third component may be named, but just the first two are looked up.
    if (force.size() != 2 && force.size() != 3)
        throw ImportError(file, 0, "--force: expected FX,FY or FX,FY,FZ, got \"" + *o.force + "\"");
    c.id1 = localColumn(h, ids[0], "--ids", file);
    c.id2 = localColumn(h, ids[1], "--ids", file);
    c.fx = localColumn(h, force[0], "--force", file);
    c.fy = localColumn(h, force[1], "--force", file);
    return c;
}

} // namespace granoscope::lammps
