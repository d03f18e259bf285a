// SPDX-License-Identifier: MIT
// A real LAMMPS run whose periodic box narrows and tilts under fix deform
// (tests/data/import/lammps-deform): its discs are frictionless and
// undamped, so each contact force lies along the line of centres and pushes
// the first disc away from the second. The converted normal force must then
// be the force's whole length, compressive, and the tangential force none:
// a nearest image taken in another step's box, or without the tilt, breaks
// that for the pairs across a periodic side.

#include "import/importer.h"
#include "viewer_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace granoscope::testing {
namespace {

// The length of the force of every entry of the dump local, in file order.
std::vector<double> forceLengths(const std::string& path)
{
    std::ifstream in(path);
    std::vector<double> lengths;
    std::string line;
    while (std::getline(in, line)) {
        if (line != "ITEM: NUMBER OF ENTRIES")
            continue;
        std::getline(in, line);
        const int n = std::stoi(line);
        while (std::getline(in, line) && line.rfind("ITEM: ENTRIES", 0) != 0) {
        }
        for (int k = 0; k < n && std::getline(in, line); ++k) {
            std::istringstream fields(line);
            long id1, id2;
            double fx, fy;
            fields >> id1 >> id2 >> fx >> fy;
            lengths.push_back(std::hypot(fx, fy));
        }
    }
    return lengths;
}

TEST(ImportLammpsDeform, EveryContactOfANarrowingTiltedBoxIsItsForceAlongTheCentres)
{
    const std::string dir =
        std::string(GRANOSCOPE_SOURCE_DIR) + "/tests/data/import/lammps-deform/";
    TempDir out;
    ImportOptions o;
    o.format = ImportFormat::Lammps;
    o.files = {dir + "atoms.dump", dir + "contacts.dump"};
    o.outDir = out.file("run");
    importRun(o);

    const std::vector<double> lengths = forceLengths(dir + "contacts.dump");
    ASSERT_EQ(lengths.size(), 370u); // 50 + 62 + 62 + 57 + 61 + 78 entries
    std::ifstream cont(out.file("run/cont.dat"));
    int across = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        SCOPED_TRACE("contact record " + std::to_string(i + 1));
        int e1 = 0, e2 = 0;
        double xc, yc, angc, fn, ft;
        ASSERT_TRUE(cont >> e1 >> e2 >> xc >> yc >> angc >> fn >> ft);
        if (lengths[i] < 1e-9)
            continue;
        // Written negated: a compressive force is negative in the file.
        EXPECT_NEAR(-fn, lengths[i], 1e-4 * lengths[i]);
        EXPECT_LT(std::fabs(ft), 1e-2 * lengths[i]);
        // The grid is 10 discs wide: ids 1..10 are the bottom row, so a pair
        // whose ids differ by 9 (row ends) or by 90 (bottom and top) lies
        // across a periodic side.
        across += std::abs(e1 - e2) == 9 || std::abs(e1 - e2) == 90;
    }
    EXPECT_GT(across, 20); // the pairs that a wrong box gets wrong are there
}

} // namespace
} // namespace granoscope::testing
