// SPDX-License-Identifier: MIT
// The importers of other DEM codes' files: the converted runs as the viewer
// reads them, the choice of steps, and every bad input with its message.

#include "cli/render_command.h"
#include "contacts/contact_reader.h"
#include "import/import_command.h"
#include "import/import_error.h"
#include "import/importer.h"
#include "import/line_reader.h"
#include "import/run_writer.h"
#include "import/saved_steps.h"
#include "model/model_readers.h"
#include "render_command_support.h"
#include "viewer_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/resource.h>

namespace granoscope::testing {
namespace {

namespace fs = std::filesystem;

std::string fixture(const std::string& rel)
{
    return std::string(GRANOSCOPE_SOURCE_DIR) + "/tests/data/import/" + rel;
}

struct StepMean {
    int contacts = 0;
    double mean = 0;
};

// The mean force the viewer logs for each step, and its contact count, as
// "draw lines" and "step by step" read the converted run.
std::vector<StepMean> viewerMeans(const std::string& dir, int steps)
{
    ViewerHarness h;
    h.openOutput(dir + "/output.dat");
    std::vector<StepMean> got;
    for (int s = 0; s < steps; ++s) {
        const std::size_t from = h.messageCount();
        if (s == 0)
            h.viewer.option2Click();
        else
            h.viewer.stepByStep();
        StepMean m;
        m.contacts = h.viewer.contacts().ncont;
        for (const std::string& line : h.messagesSince(from)) {
            const std::string prefix(msg::AveragesPrefix);
            if (line.rfind(prefix, 0) == 0)
                m.mean = std::stod(line.substr(prefix.size()));
        }
        got.push_back(m);
    }
    return got;
}

void expectSameMeans(const std::vector<StepMean>& expected, const std::vector<StepMean>& got)
{
    ASSERT_EQ(expected.size(), got.size());
    for (std::size_t s = 0; s < expected.size(); ++s) {
        EXPECT_EQ(expected[s].contacts, got[s].contacts) << "step " << s + 1;
        EXPECT_NEAR(expected[s].mean, got[s].mean, 1e-12 * (1 + std::fabs(expected[s].mean)))
            << "step " << s + 1;
    }
}

int runImportCli(const std::vector<std::string>& args, std::string* err = nullptr)
{
    std::ostringstream out, e;
    const int rc = importCommand(args, out, e);
    if (err)
        *err = e.str();
    return rc;
}

// ---- LAMMPS ----------------------------------------------------------------------------

// The mean, over a timestep's dump local entries, of the force on the first
// atom along the unit vector from the second atom's centre to the first's.
std::vector<StepMean> lammpsMeansFromSources(const std::string& atoms, const std::string& local,
                                             double boxX)
{
    std::map<long, std::map<long, std::pair<double, double>>> pos; // timestep -> id -> (x, y)
    std::ifstream a(atoms);
    std::string line;
    long t = 0;
    for (int n = 0; std::getline(a, line);) {
        if (line == "ITEM: TIMESTEP") {
            std::getline(a, line);
            t = std::stol(line);
        } else if (line == "ITEM: NUMBER OF ATOMS") {
            std::getline(a, line);
            n = std::stoi(line);
        } else if (line.rfind("ITEM: ATOMS", 0) == 0) { // id mol type x y z radius
            for (int i = 0; i < n && std::getline(a, line); ++i) {
                std::istringstream f(line);
                long id, mol, type;
                double x, y;
                f >> id >> mol >> type >> x >> y;
                pos[t][id] = {x, y};
            }
        }
    }
    std::vector<StepMean> means;
    std::ifstream l(local);
    for (int n = 0; std::getline(l, line);) {
        if (line == "ITEM: TIMESTEP") {
            std::getline(l, line);
            t = std::stol(line);
        } else if (line == "ITEM: NUMBER OF ENTRIES") {
            std::getline(l, line);
            n = std::stoi(line);
        } else if (line.rfind("ITEM: ENTRIES", 0) == 0) {
            StepMean m;
            for (int i = 0; i < n && std::getline(l, line); ++i) {
                std::istringstream f(line);
                long id1, id2;
                double fx, fy;
                f >> id1 >> id2 >> fx >> fy;
                double dx = pos[t][id1].first - pos[t][id2].first;
                dx -= boxX * std::round(dx / boxX); // periodic in x
                const double dy = pos[t][id1].second - pos[t][id2].second;
                m.mean += (fx * dx + fy * dy) / std::hypot(dx, dy);
                ++m.contacts;
            }
            if (m.contacts > 0)
                m.mean /= m.contacts;
            means.push_back(m);
        }
    }
    return means;
}

TEST(ImportLammps, LoggedMeanForceOfEveryStepIsTheSourcesMean)
{
    TempDir dir;
    const std::string atoms = fixture("lammps/atoms.dump"), local = fixture("lammps/contacts.dump");
    const std::string out = dir.file("run");
    ASSERT_EQ(0, runImportCli({"lammps", "--out", out, atoms, local}));
    const auto expected = lammpsMeansFromSources(atoms, local, 12.0);
    ASSERT_EQ(6u, expected.size());
    EXPECT_GT(expected.back().contacts, 50);
    expectSameMeans(expected, viewerMeans(out, 6));
}

TEST(ImportLammps, GrainsFollowMoleculesAndAtomIdsWhateverTheLineOrder)
{
    TempDir dir;
    // Unsorted ids, scaled coordinates and diameters; atoms 4 and 7 form molecule 5.
    const std::string step = "ITEM: TIMESTEP\n%T\nITEM: NUMBER OF ATOMS\n4\n"
                             "ITEM: BOX BOUNDS pp pp pp\n0 10\n0 20\n-0.5 0.5\n"
                             "ITEM: ATOMS id mol type xs ys diameter\n"
                             "7 5 1 0.5 0.5 1\n2 0 1 0.1 0.25 2\n4 5 1 0.4 0.5 1\n"
                             "9 0 2 0.9 %Y 3\n";
    std::string text;
    for (const auto& [t, y] : {std::pair{"10", "0.75"}, std::pair{"20", "0.8"}}) {
        std::string s = step;
        s.replace(s.find("%T"), 2, t);
        s.replace(s.find("%Y"), 2, y);
        text += s;
    }
    const std::string atoms = dir.write("atoms.dump", text);
    ASSERT_EQ(0, runImportCli({"lammps", "--out", dir.file("run"), atoms}));

    auto in = NumberStream::openFile(dir.file("run/output.dat"));
    ParticleModel m;
    readOutputHeader(*in, m);
    readStepRecord(*in, m, StepReadMode::Full);
    // Grains by lowest atom id: atom 2, molecule 5 (atoms 4 then 7), atom 9.
    EXPECT_EQ(3, m.ngrain);
    EXPECT_EQ(1, m.nelg[1]);
    EXPECT_EQ(2, m.nelg[2]);
    EXPECT_EQ(1, m.nelg[3]);
    const double want[5][3] = {{}, {1, 5, 1}, {4, 10, 0.5}, {5, 10, 0.5}, {9, 15, 1.5}};
    for (int e = 1; e <= 4; ++e) {
        EXPECT_DOUBLE_EQ(want[e][0], m.xe[e]) << e;
        EXPECT_DOUBLE_EQ(want[e][1], m.ye[e]) << e;
        EXPECT_DOUBLE_EQ(want[e][2], m.rad[e]) << e;
    }
    readStepRecord(*in, m, StepReadMode::Full);
    EXPECT_EQ(2, m.istep);
    EXPECT_DOUBLE_EQ(16, m.ye[4]);
    EXPECT_TRUE(in->atEnd());

    std::ifstream list(dir.file("run/import-steps.txt"));
    std::stringstream listed;
    listed << list.rdbuf();
    EXPECT_EQ("1 timestep 10\n2 timestep 20\n", listed.str());
}

TEST(ImportLammps, ContactPointDirectionAndForceOfOnePair)
{
    TempDir dir;
    const std::string atoms = dir.write(
        "a.dump", "ITEM: TIMESTEP\n5\nITEM: NUMBER OF ATOMS\n2\nITEM: BOX BOUNDS ff ff ff\n"
                  "0 10\n0 10\n-1 1\nITEM: ATOMS id x y radius\n1 4 5 1\n2 5.8 5 1\n");
    // Force on atom 1 pushes it away from atom 2 (compression), plus a shear part.
    const std::string local = dir.write(
        "l.dump", "ITEM: TIMESTEP\n5\nITEM: NUMBER OF ENTRIES\n1\nITEM: BOX BOUNDS ff ff ff\n"
                  "0 10\n0 10\n-1 1\nITEM: ENTRIES c_p[1] c_p[2] c_f[1] c_f[2] c_f[3]\n"
                  "1 2 -3 0.5 0\n");
    ASSERT_EQ(0, runImportCli({"lammps", "--out", dir.file("run"), local, atoms}));
    std::ifstream cont(dir.file("run/cont.dat"));
    int e1, e2;
    double xc, yc, angc, fn, ft;
    cont >> e1 >> e2 >> xc >> yc >> angc >> fn >> ft;
    EXPECT_EQ(1, e1);
    EXPECT_EQ(2, e2);
    EXPECT_DOUBLE_EQ(4.9, xc); // the middle of the 0.2 overlap
    EXPECT_DOUBLE_EQ(5, yc);
    EXPECT_DOUBLE_EQ(0, angc);  // from the first centre towards the second
    EXPECT_DOUBLE_EQ(-3, fn);   // written negated: the viewer shows 3, compressive
    EXPECT_DOUBLE_EQ(-0.5, ft); // along the normal turned a quarter counter-clockwise
}

// The nearest periodic image is taken in each step's own box, a tilted box's
// xy tilt included. Every case is one contact between two discs of equal
// radius, so the contact point is the middle of their centres (the image of
// the second one); the force on the first disc is along the line of centres,
// so its normal part is its length and its tangential part 0. All numbers
// below are worked out by hand from the positions.
TEST(ImportLammps, NearestImageInEachStepsOwnBoxTiltIncluded)
{
    const std::string periodic = "ITEM: BOX BOUNDS pp pp pp\n";
    // xlo_bound xhi_bound xy / ylo_bound yhi_bound xz / zlo_bound zhi_bound yz:
    // the box x in [0, 10], y in [0, 10], tilted by xy = 2 (or -2), whose
    // bounding box is [0, 12] (or [-2, 10]).
    const std::string tilted = "ITEM: BOX BOUNDS xy xz yz pp pp pp\n0 12 2\n0 10 0\n-0.5 0.5 0\n";
    const std::string tiltedBack =
        "ITEM: BOX BOUNDS xy xz yz pp pp pp\n-2 10 -2\n0 10 0\n-0.5 0.5 0\n";
    const auto step = [](long t, const std::string& box, const std::string& columns,
                         const std::string& atoms) {
        return "ITEM: TIMESTEP\n" + std::to_string(t) + "\nITEM: NUMBER OF ATOMS\n2\n" + box +
               "ITEM: ATOMS " + columns + "\n" + atoms;
    };
    const auto local = [](long t, const std::string& entries) {
        return "ITEM: TIMESTEP\n" + std::to_string(t) + "\nITEM: NUMBER OF ENTRIES\n" +
               (entries.empty() ? "0" : "1") +
               "\nITEM: BOX BOUNDS pp pp pp\n0 10\n0 10\n-0.5 0.5\n"
               "ITEM: ENTRIES c_p[1] c_p[2] c_f[1] c_f[2] c_f[3]\n" +
               entries;
    };
    struct Case {
        const char* name;
        std::string atoms, local;
        double xc, yc, angc, fn;
    };
    const double d = std::sqrt(0.29); // |(0.2, 0.5)|, the distance in the tilted cases
    const std::vector<Case> cases = {
        // x shrinks from [0, 16] to [0, 8] (fix deform): at timestep 100 the
        // second disc's image is at (-0.4, 8.0), the vector from it to the
        // first is (0.85, 0.2), and the force (0.97341, 0.22904) lies along it
        // with length 1.0000. With the first step's box the pair was 7.15 apart
        // and the force read as -0.9666 at -0.028 rad.
        {"box that changes",
         step(0, periodic + "0 16\n0 16\n-0.5 0.5\n", "id x y z radius",
              "1 1 8.2 0 0.5\n2 3 8 0 0.5\n") +
             step(100, periodic + "0 8\n0 16\n-0.5 0.5\n", "id x y z radius",
                  "1 0.45 8.2 0 0.5\n2 7.6 8.0 0 0.5\n"),
         local(0, "") + local(100, "1 2 0.97341 0.22904 0\n"), 0.45 - 0.425, 8.2 - 0.1,
         std::atan2(-0.2, -0.85), 1.0},
        // Disc 2 at (1.2, 0.3): its image across the top is (1.2 + 2, 0.3 + 10),
        // (-0.2, -0.5) from disc 1 at (3, 9.8); the force (-0.4, -1) is twice that.
        {"tilted box", step(7, tilted, "id x y z radius", "1 3 9.8 0 0.3\n2 1.2 0.3 0 0.3\n"),
         local(7, "1 2 -0.4 -1.0 0\n"), 3.1, 10.05, std::atan2(0.5, 0.2), 2 * d},
        // The same discs as scaled positions: x = xlo + xs lx + ys xy.
        {"tilted box, scaled positions",
         step(7, tilted, "id xs ys zs radius", "1 0.104 0.98 0.5 0.3\n2 0.114 0.03 0.5 0.3\n"),
         local(7, "1 2 -0.4 -1.0 0\n"), 3.1, 10.05, std::atan2(0.5, 0.2), 2 * d},
        // Tilted the other way: disc 2 at (2.8, 0.3) has its image at (0.8, 10.3),
        // (-0.2, 0.5) from disc 1 at (1, 9.8).
        {"box tilted backwards",
         step(7, tiltedBack, "id x y z radius", "1 1 9.8 0 0.3\n2 2.8 0.3 0 0.3\n"),
         local(7, "1 2 0.4 -1.0 0\n"), 0.9, 10.05, std::atan2(0.5, -0.2), 2 * d},
        // Periodic in y only: disc 2 at (7, 0.3) has its image across the top
        // at (7, 10.3), (6, 0.5) from disc 1 at (1, 9.8); along x, where the
        // box is not periodic, the pair stays 6 apart (more than half the box),
        // not 4 the other way round. The force (-6, -0.5) is that vector once.
        {"periodic in y only",
         step(7, "ITEM: BOX BOUNDS ff pp pp\n0 10\n0 10\n-0.5 0.5\n", "id x y z radius",
              "1 1 9.8 0 3.2\n2 7 0.3 0 3.2\n"),
         local(7, "1 2 -6 -0.5 0\n"), 4.0, 10.05, std::atan2(0.5, 6.0), std::sqrt(36.25)},
        // The same turned a quarter: periodic in x only, across the right side.
        {"periodic in x only",
         step(7, "ITEM: BOX BOUNDS pp ff pp\n0 10\n0 10\n-0.5 0.5\n", "id x y z radius",
              "1 9.8 1 0 3.2\n2 0.3 7 0 3.2\n"),
         local(7, "1 2 -0.5 -6 0\n"), 10.05, 4.0, std::atan2(6.0, 0.5), std::sqrt(36.25)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string atoms = dir.write("a.dump", c.atoms);
        const std::string pairs = dir.write("l.dump", c.local);
        std::string err;
        ASSERT_EQ(0, runImportCli({"lammps", "--out", dir.file("run"), atoms, pairs}, &err)) << err;
        std::ifstream cont(dir.file("run/cont.dat"));
        int e1 = 0, e2 = 0;
        double xc, yc, angc, fn, ft;
        ASSERT_TRUE(cont >> e1 >> e2 >> xc >> yc >> angc >> fn >> ft);
        EXPECT_EQ(1, e1);
        EXPECT_EQ(2, e2);
        EXPECT_NEAR(c.xc, xc, 1e-9);
        EXPECT_NEAR(c.yc, yc, 1e-9);
        EXPECT_NEAR(c.angc, angc, 1e-4);
        EXPECT_NEAR(-c.fn, fn, 1e-4); // written negated: compressive
        EXPECT_NEAR(0, ft, 1e-4);
    }
}

// ---- MercuryDPM ------------------------------------------------------------------------

// --walls segments: each wall contact names the segment of the wall it
// touches. One particle touches each side of the box [0, 10] x [0, 8]; the
// segment a contact names must pass through its contact point, along the
// side the particle touches (a bottom contact names the bottom segment).
TEST(ImportMercury, WallContactsNameTheSegmentOfTheirWall)
{
    TempDir dir;
    const std::string data = dir.write("run.data", "4 0 0 0 10 8\n"
                                                   "5 0.5 0 0 0.5 0 0 0\n"
                                                   "0.5 4 0 0 0.5 0 0 0\n"
                                                   "9.5 4 0 0 0.5 0 0 0\n"
                                                   "5 7.5 0 0 0.5 0 0 0\n");
    // t i j cx cy cz delta deltat fn ft nx ny nz tx ty tz, each wall once (j = -1).
    const std::string fstat = dir.write("run.fstat", "# 0 0\n"
                                                     "0 0 -1 5 0 0 0.01 0 1 0 0 1 0 1 0 0\n"
                                                     "0 1 -1 0 4 0 0.01 0 2 0 1 0 0 0 1 0\n"
                                                     "0 2 -1 10 4 0 0.01 0 3 0 -1 0 0 0 1 0\n"
                                                     "0 3 -1 5 8 0 0.01 0 4 0 0 -1 0 1 0 0\n");
    std::string err;
    ASSERT_EQ(
        0, runImportCli({"mercury", "--walls", "segments", "--out", dir.file("run"), data, fstat},
                        &err))
        << err;
    ViewerHarness h;
    h.openOutput(dir.file("run/output.dat"));
    const ParticleModel& m = h.viewer.model();
    ASSERT_EQ(m.nelem, 8);
    struct Touch {
        const char* wall;
        double xc, yc;
        bool horizontal; // the side runs along x
    };
    // By particle: 1 bottom, 2 left, 3 right, 4 top.
    const Touch touches[] = {{"bottom", 5, 0, true},
                             {"left", 0, 4, false},
                             {"right", 10, 4, false},
                             {"top", 5, 8, true}};
    std::ifstream cont(dir.file("run/cont.dat"));
    int e1 = 0, e2 = 0;
    double xc, yc, angc, fn, ft;
    std::set<int> named;
    for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(cont >> e1 >> e2 >> xc >> yc >> angc >> fn >> ft);
        ASSERT_TRUE(e1 >= 1 && e1 <= 4) << e1;
        const Touch& t = touches[e1 - 1];
        SCOPED_TRACE(t.wall);
        EXPECT_DOUBLE_EQ(xc, t.xc);
        EXPECT_DOUBLE_EQ(yc, t.yc);
        ASSERT_TRUE(e2 >= 5 && e2 <= 8) << "element " << e2 << " is no wall segment";
        named.insert(e2);
        // The segment's middle lies on the side; its direction runs along it.
        if (t.horizontal) {
            EXPECT_NEAR(m.ye[e2], t.yc, 1e-9);
            EXPECT_NEAR(std::sin(m.ang[e2]), 0, 1e-6);
        } else {
            EXPECT_NEAR(m.xe[e2], t.xc, 1e-9);
            EXPECT_NEAR(std::cos(m.ang[e2]), 0, 1e-6);
        }
    }
    EXPECT_EQ(named.size(), 4u);
}

// Mean fn of each time's contacts, a pair counted once (its i < j line), walls included.
std::vector<StepMean> mercuryMeansFromSources(const std::string& fstat, int times)
{
    std::map<double, StepMean> byTime;
    std::ifstream f(fstat);
    std::string line;
    while (std::getline(f, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream s(line);
        double t, cx, cy, cz, delta, deltat, fn;
        long i, j;
        s >> t >> i >> j >> cx >> cy >> cz >> delta >> deltat >> fn;
        if (j >= 0 && j < i)
            continue;
        byTime[t].mean += fn;
        ++byTime[t].contacts;
    }
    std::vector<StepMean> means;
    for (auto& [t, m] : byTime)
        if (static_cast<int>(means.size()) < times)
            means.push_back({m.contacts, m.mean / m.contacts});
    return means;
}

TEST(ImportMercury, LoggedMeanForceOfEveryStepIsTheSourcesMean)
{
    for (const bool segments : {false, true}) {
        SCOPED_TRACE(segments ? "wall segments" : "walls as element 0");
        TempDir dir;
        const std::string out = dir.file("run");
        std::vector<std::string> args = {"mercury", "--out", out, fixture("mercury/flow2d.data"),
                                         fixture("mercury/flow2d.fstat")};
        if (segments)
            args.insert(args.begin() + 1, {"--walls", "segments"});
        std::string err;
        ASSERT_EQ(0, runImportCli(args, &err));
        // The last saved time has a seventh particle: it is left out, and said so.
        EXPECT_NE(std::string::npos, err.find("left out 1 saved step at 1.5")) << err;
        expectSameMeans(mercuryMeansFromSources(fixture("mercury/flow2d.fstat"), 3),
                        viewerMeans(out, 3));
    }
}

// ---- choosing the steps ----------------------------------------------------------------

TEST(ImportStretch, LongestConstantCountOrTheAskedRange)
{
    const auto steps = [](std::vector<int> counts) {
        std::vector<SavedStep> s;
        for (std::size_t i = 0; i < counts.size(); ++i)
            s.push_back({static_cast<double>(10 * i), std::to_string(10 * i), counts[i],
                         static_cast<std::int64_t>(i + 1)});
        return s;
    };
    struct Case {
        std::vector<int> counts;
        std::optional<std::string> range;
        std::size_t first, last;
        bool note;
    };
    const Case cases[] = {
        {{5, 5, 5}, std::nullopt, 0, 2, false},    {{3, 4, 4, 4, 5, 5}, std::nullopt, 1, 3, true},
        {{3, 3, 4, 4}, std::nullopt, 0, 1, true}, // equal length: the first
        {{3, 4, 4, 4, 5, 5}, "40:50", 4, 5, true}, {{3, 4, 4, 4, 5, 5}, "15:25", 2, 2, true},
        {{5, 5}, "-5:100", 0, 1, false},
    };
    for (const Case& c : cases) {
        const Stretch s = chooseStretch(steps(c.counts), c.range, "f", "timestep");
        EXPECT_EQ(c.first, s.first) << c.range.value_or("longest");
        EXPECT_EQ(c.last, s.last) << c.range.value_or("longest");
        EXPECT_EQ(c.note, s.note.has_value()) << c.range.value_or("longest");
    }
    try {
        chooseStretch(steps({3, 4, 4, 5}), std::string("10:30"), "f", "timestep");
        ADD_FAILURE() << "a count change inside the range was accepted";
    } catch (const ImportError& e) {
        EXPECT_STREQ("f:4: the particle count changes inside --times 10:30: 4 at timestep 10, 5 "
                     "at timestep 30",
                     e.what());
    }
}

// ---- bad input -------------------------------------------------------------------------

std::string dumpStep(long t, const std::string& columns, const std::vector<std::string>& atoms,
                     const std::string& box = "0 10\n0 10\n-0.5 0.5\n")
{
    std::string s = "ITEM: TIMESTEP\n" + std::to_string(t) + "\nITEM: NUMBER OF ATOMS\n" +
                    std::to_string(atoms.size()) + "\nITEM: BOX BOUNDS ff ff ff\n" + box +
                    "ITEM: ATOMS " + columns + "\n";
    for (const auto& a : atoms)
        s += a + "\n";
    return s;
}

std::string localStep(long t, const std::vector<std::string>& entries)
{
    std::string s = "ITEM: TIMESTEP\n" + std::to_string(t) + "\nITEM: NUMBER OF ENTRIES\n" +
                    std::to_string(entries.size()) +
                    "\nITEM: BOX BOUNDS ff ff ff\n0 10\n0 10\n-0.5 0.5\n"
                    "ITEM: ENTRIES c_p[1] c_p[2] c_f[1] c_f[2] c_f[3]\n";
    for (const auto& e : entries)
        s += e + "\n";
    return s;
}

const std::vector<std::string> ThreeAtoms = {"1 1 1 0 1", "2 2 1 0 1", "3 3 1 0 1"};
const std::string Columns = "id x y z radius";

struct BadCase {
    const char* name;
    const char* format;
    // file name -> text; the files are passed in this order
    std::vector<std::pair<std::string, std::string>> files;
    std::string message; // after "granoscope-import: ", with {dir} for the folder
    std::vector<std::string> extra = {};
};

std::vector<BadCase> badCases()
{
    const std::string good = dumpStep(0, Columns, ThreeAtoms) + dumpStep(100, Columns, ThreeAtoms);
    return {
        {"truncated dump",
         "lammps",
         {{"atoms.dump", good.substr(0, good.size() - 20)}}, // the last two atom lines cut
         "{dir}/atoms.dump:22: the dump ends inside timestep 100: NUMBER OF ATOMS is 3, but "
         "only 1 atom lines follow"},
        {"truncated line",
         "lammps",
         {{"atoms.dump", good.substr(0, good.size() - 4)}},
         "{dir}/atoms.dump:24: expected 5 values as ITEM: ATOMS names, found 3"},
        {"missing column",
         "lammps",
         {{"atoms.dump", dumpStep(0, "id x y z", {"1 1 1 0", "2 2 1 0"})}},
         "{dir}/atoms.dump:9: ITEM: ATOMS has no radius (or diameter) column"},
        {"unknown atom id in the local dump",
         "lammps",
         {{"atoms.dump", good},
          {"local.dump",
           localStep(0, {"1 2 -1 0 0"}) + localStep(100, {"2 3 0 0 0", "3 7 1 0 0"})}},
         "{dir}/local.dump:21: atom id 7 is not in {dir}/atoms.dump"},
        {"3D dump",
         "lammps",
         {{"atoms.dump", dumpStep(0, Columns, ThreeAtoms) +
                             dumpStep(100, Columns, {"1 1 1 0 1", "2 2 1 2.5 1", "3 3 1 0 1"})}},
         "{dir}/atoms.dump:23: a 3D run: z spans 2.500000 in timestep 100, more than the "
         "largest particle diameter"},
        {"mismatched timesteps",
         "lammps",
         {{"atoms.dump", good}, {"local.dump", localStep(0, {}) + localStep(50, {})}},
         "{dir}/atoms.dump:13: timestep 100 has no entries in {dir}/local.dump (the file ends "
         "before it)"},
        {"not a dump",
         "lammps",
         {{"atoms.dump", "1 0 0\n0 0 0\n"}},
         "{dir}/atoms.dump:1: expected \"ITEM: TIMESTEP\", found \"1 0 0\""},
        {"bad number",
         "lammps",
         {{"atoms.dump", dumpStep(0, Columns, {"1 1 1 0 1", "2 2.5.1 1 0 1"})}},
         "{dir}/atoms.dump:11: expected a number for x, found \"2.5.1\""},
        {"count changes inside --times",
         "lammps",
         {{"atoms.dump", good + dumpStep(200, Columns, {"1 1 1 0 1"})}},
         "{dir}/atoms.dump:25: the particle count changes inside --times 0:200: 3 at timestep 0, "
         "1 at timestep 200",
         {"--times", "0:200"}},
        // The dump starts at timestep 0, the import at 100; timestep 200 (from
        // line 25, its atoms on lines 34-36) brings an atom id of its own.
        {"atom id missing from the first imported step",
         "lammps",
         {{"atoms.dump", good + dumpStep(200, Columns, {"1 1 1 0 1", "2 2 1 0 1", "9 3 1 0 1"})}},
         "{dir}/atoms.dump:36: atom id 9 is not in timestep 100, the first imported step",
         {"--times", "100:200"}},
        // No byte of a file that is no text reaches the terminal as it is.
        {"bytes that are no text",
         "lammps",
         {{"atoms.dump", "\xff\xfe\x01ITEM: \"TIMESTEP\"\\\n"}},
         "{dir}/atoms.dump:1: expected \"ITEM: TIMESTEP\", found "
         "\"\\xff\\xfe\\x01ITEM: \\x22TIMESTEP\\x22\\x5c\""},
        {"gzip data in a file not named .gz",
         "lammps",
         {{"atoms.dump", std::string("\x1f\x8b\x08\x08\xf2\x9c$k\x00\x03\n", 11)}},
         "{dir}/atoms.dump:1: expected \"ITEM: TIMESTEP\", found gzip-compressed data (unpack the "
         "file first)"},
        {"3D MercuryDPM file",
         "mercury",
         {{"run.data", "1 0 0 0 0 1 1 1\n0.5 0.5 0.5 0 0 0 0.1 0 0 0 0 0 0 0\n"}},
         "{dir}/run.data:1: a 3D .data header (N t xmin ymin zmin xmax ymax zmax): only 2D runs "
         "can be imported"},
        {"fstat time that is no saved time",
         "mercury",
         {{"run.data", "1 0 0 0 1 1\n0.5 0.5 0 0 0.1 0 0 0\n1 1 0 0 1 1\n0.5 0.4 0 0 0.1 0 0 0\n"},
          {"run.fstat", "# 0.5 0\n0.5 0 -1 0.5 0 0 0.1 0 1 0 0 1 0 1 0 0\n"}},
         "{dir}/run.fstat:2: time 0.500000 is no saved time of {dir}/run.data"},
        {"fstat particle beyond the .data file",
         "mercury",
         {{"run.data", "1 0 0 0 1 1\n0.5 0.5 0 0 0.1 0 0 0\n"},
          {"run.fstat", "0 0 1 0.5 0 0 0.1 0 1 0 0 1 0 1 0 0\n"}},
         "{dir}/run.fstat:1: particle 1 is not in {dir}/run.data at time 0 (1 particles, "
         "numbered from 0)"},
        {"truncated .data",
         "mercury",
         {{"run.data", "2 0 0 0 1 1\n0.5 0.5 0 0 0.1 0 0 0\n"}},
         "{dir}/run.data:2: the file ends inside time 0: the header says 2 particles, but only 1 "
         "particle lines follow"},
    };
}

void replaceAll(std::string& s, const std::string& from, const std::string& to)
{
    for (auto p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
}

TEST(ImportBadInput, EachGivesFileLineAndReasonExitOneAndNoRun)
{
    for (const BadCase& c : badCases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> args = {c.format, "--out", dir.file("run")};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        for (const auto& [name, text] : c.files)
            args.push_back(dir.write(name, text));
        std::string err;
        EXPECT_EQ(1, runImportCli(args, &err));
        std::string want = "granoscope-import: " + c.message + "\n";
        replaceAll(want, "{dir}", dir.path());
        EXPECT_EQ(want, err);
        // Nothing is left that could be taken for a run, not even temporary files.
        if (fs::exists(dir.file("run"))) {
            EXPECT_TRUE(fs::is_empty(dir.file("run")));
        }
    }
}

// A file that cannot be opened is named with the reason; standard input is
// refused as wrong usage, since every file is read twice.
TEST(ImportBadInput, FilesThatCannotBeOpenedSayWhy)
{
    TempDir dir;
    fs::create_directory(dir.file("folder.dump"));
    struct Case {
        std::string file;
        int status;
        std::string message;
    };
    const Case cases[] = {
        {dir.file("none.dump"), 1,
         dir.file("none.dump") + ": cannot open the file for reading: No such file or directory"},
        {dir.file("folder.dump"), 1,
         dir.file("folder.dump") + ": cannot open the file for reading: it is a folder"},
        {"-", 2,
         "standard input (\"-\") cannot be imported: give the file's name\n"
         "Try 'granoscope-import --help'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string err;
        EXPECT_EQ(c.status, runImportCli({"lammps", "--out", dir.file("run"), c.file}, &err));
        EXPECT_EQ("granoscope-import: " + c.message + "\n", err);
        EXPECT_FALSE(fs::exists(dir.file("run/output.dat")));
    }
}

TEST(ImportBadInput, UnwritableFolderAndFailuresAfterWritingLeaveNoRun)
{
    TempDir dir;
    const std::string atoms = fixture("lammps/atoms.dump");
    // A folder that cannot be made: its parent is a file.
    const std::string blocker = dir.write("file.txt", "x");
    std::string err;
    EXPECT_EQ(1, runImportCli({"lammps", "--out", blocker + "/run", atoms}, &err));
    EXPECT_EQ("granoscope-import: " + blocker +
                  "/run: cannot create the output folder: Not a "
                  "directory\n",
              err);

    // A folder that holds an earlier run: a failure midway leaves that run as it was.
    const std::string out = dir.file("run");
    ASSERT_EQ(0, runImportCli({"lammps", "--out", out, atoms}));
    const auto before = fs::last_write_time(out + "/output.dat");
    const std::string local = dir.write(
        "local.dump", localStep(0, {}) + localStep(3000, {"1 2 0 0 0"}) + localStep(6000, {}));
    EXPECT_EQ(1, runImportCli({"lammps", "--out", out, atoms, local}, &err));
    EXPECT_NE(std::string::npos, err.find("timestep 9000 has no entries")) << err;
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"cont.dat", "cont2.dat", "import-steps.txt", "input.dat",
                                        "output.dat"}),
              names);
    EXPECT_EQ(before, fs::last_write_time(out + "/output.dat"));
}

TEST(ImportLineReader, SplitsAtBlanksAndTabsWhereverTheyFall)
{
    // Fields and runs of separators of every length up to past two blocks of
    // sixteen characters, at every offset, against a plain character loop.
    const auto reference = [](std::string_view line) {
        std::vector<std::string> out;
        std::string field;
        for (const char c : line) {
            if (c == ' ' || c == '\t') {
                if (!field.empty())
                    out.push_back(field);
                field.clear();
            } else {
                field += c;
            }
        }
        if (!field.empty())
            out.push_back(field);
        return out;
    };
    std::vector<std::string> lines = {"",
                                      " ",
                                      "\t\t",
                                      "a",
                                      " a",
                                      "a ",
                                      "1 2\t3",
                                      "  12.5e-3\t -7  0x  ",
                                      std::string(40, 'x'),
                                      std::string(40, ' ')};
    for (int lead = 0; lead < 18; ++lead)
        for (int len = 1; len < 36; len += 3)
            lines.push_back(std::string(static_cast<std::size_t>(lead), lead % 2 ? '\t' : ' ') +
                            std::string(static_cast<std::size_t>(len), 'n') + " \t" +
                            std::string(static_cast<std::size_t>(len % 17), 'm') + "  7");
    std::vector<std::string_view> fields;
    for (const std::string& line : lines) {
        SCOPED_TRACE("\"" + line + "\"");
        splitFields(line, fields);
        EXPECT_EQ(reference(line), std::vector<std::string>(fields.begin(), fields.end()));
    }
}

// A small file gets a small buffer; a file that grows after it was opened
// (a dump still being written), one whose lines outgrow that buffer, or both,
// are still read line for line.
TEST(ImportLineReader, ReadsEveryLineOfAFileThatGrowsAfterItWasOpened)
{
    struct Case {
        const char* name;
        std::size_t lineLength;
        int linesAtOpen, linesAdded;
    };
    const Case cases[] = {
        {"short lines, a small file that grows to megabytes", 30, 3, 200000},
        {"lines longer than the file at its opening", 9000, 1, 300},
        {"a file that does not grow", 50, 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto line = [&c](int k) {
            const std::string number = std::to_string(k);
            return number + std::string(c.lineLength - number.size(), 'x');
        };
        std::string atOpen;
        for (int k = 0; k < c.linesAtOpen; ++k)
            atOpen += line(k) + "\n";
        const std::string path = dir.write("dump.txt", atOpen);
        const auto reader = LineReader::openFile(path);
        std::string added;
        for (int k = c.linesAtOpen; k < c.linesAtOpen + c.linesAdded; ++k)
            added += line(k) + "\n";
        dir.append("dump.txt", added);
        std::string_view got;
        int k = 0;
        for (; reader->next(got); ++k)
            if (got != line(k)) {
                ADD_FAILURE() << "line " << k + 1 << " differs";
                break;
            }
        EXPECT_EQ(k, c.linesAtOpen + c.linesAdded);
    }
}

// A small run's steps, each element moved a little, contacts or none, the
// source texts of the numbers or none: what an importer hands the writer.
struct WriterSteps {
    RunLayout layout;
    std::vector<std::vector<ImportedElement>> elements;
    std::vector<std::vector<ImportedContact>> contacts;
    std::vector<ElementText> texts;

    explicit WriterSteps(int steps, int grains = 3)
    {
        layout = {0, 10, 0, 10, {}, {{1, 1, 9, 1}}};
        for (int g = 0; g < grains; ++g)
            layout.discGrains.push_back(1 + g % 2);
        const int n = layout.discElements();
        texts.resize(static_cast<std::size_t>(n));
        for (auto& t : texts) {
            t.nx = ElementText::keep(t.x, "1.25", 4);
            t.ny = ElementText::keep(t.y, "2.5", 3);
            t.nr = ElementText::keep(t.r, "0.5", 3);
        }
        for (int s = 0; s < steps; ++s) {
            std::vector<ImportedElement> e(static_cast<std::size_t>(n));
            for (int i = 0; i < n; ++i)
                e[static_cast<std::size_t>(i)] = {0.5 + 0.01 * i, 1.0 + i + 0.1 * s, 2.0 + 0.3 * s,
                                                  0.01 * s * i};
            elements.push_back(e);
            std::vector<ImportedContact> c;
            for (int k = 0; k < s % 3; ++k)
                c.push_back({1 + k, 2 + k, 1.5, 2.5 + k, 0.25 * k, 1.0 / (k + s + 1), 0.1 * k});
            contacts.push_back(c);
        }
    }
};

TEST(ImportWriterThread, WritesTheFilesThatOneStepAfterTheOtherWrites)
{
    TempDir dir;
    const WriterSteps w(7);
    const std::string direct = dir.file("direct"), threaded = dir.file("threaded");
    {
        RunWriter out(direct);
        out.writeInput(w.layout, w.elements[0]);
        out.writeOutputHeader(w.layout);
        for (std::size_t s = 0; s < w.elements.size(); ++s) {
            const auto istep = static_cast<std::int32_t>(s + 1);
            out.writeStep(istep, w.layout, w.elements[s], s % 2 ? &w.texts : nullptr);
            out.writeContacts(istep, static_cast<int>(w.contacts[s].size()), w.contacts[s]);
            out.noteSourceStep(istep, "timestep " + std::to_string(100 * s));
        }
        out.commit();
    }
    {
        RunWriter out(threaded);
        out.writeInput(w.layout, w.elements[0]);
        out.writeOutputHeader(w.layout);
        StepWriterThread writer(out, w.layout);
        for (std::size_t s = 0; s < w.elements.size(); ++s)
            writer.submit(static_cast<std::int32_t>(s + 1), w.elements[s],
                          s % 2 ? &w.texts : nullptr, static_cast<int>(w.contacts[s].size()),
                          &w.contacts[s], "timestep " + std::to_string(100 * s));
        writer.finish();
        out.commit();
    }
    for (const char* name :
         {RunWriter::InputName, RunWriter::OutputName, RunWriter::ContactRecordName,
          RunWriter::ContactStepName, RunWriter::StepListName}) {
        SCOPED_TRACE(name);
        const std::string want = readText(direct + "/" + name);
        EXPECT_FALSE(want.empty());
        EXPECT_EQ(want, readText(threaded + "/" + name));
    }
}

// Some 4 MB of steps: the writer's buffers start small and grow past their
// flushing size; the files read back number for number (to the nine
// significant digits written).
TEST(ImportWriterThread, ALargeRunReadsBackNumberForNumber)
{
    TempDir dir;
    const WriterSteps w(40, 2000);
    const std::string run = dir.file("run");
    {
        RunWriter out(run);
        out.writeInput(w.layout, w.elements[0]);
        out.writeOutputHeader(w.layout);
        StepWriterThread writer(out, w.layout);
        for (std::size_t s = 0; s < w.elements.size(); ++s)
            writer.submit(static_cast<std::int32_t>(s + 1), w.elements[s], nullptr,
                          static_cast<int>(w.contacts[s].size()), &w.contacts[s],
                          "timestep " + std::to_string(s));
        writer.finish();
        out.commit();
    }
    ASSERT_GT(fs::file_size(run + "/" + RunWriter::OutputName), 3u << 20);
    ParticleModel model;
    auto input = NumberStream::openFile(run + "/" + RunWriter::InputName);
    auto output = NumberStream::openFile(run + "/" + RunWriter::OutputName);
    ASSERT_TRUE(input && output);
    readInputFile(*input, model, [](const std::string&) {});
    readOutputHeader(*output, model);
    for (std::size_t s = 0; s < w.elements.size(); ++s) {
        SCOPED_TRACE("step " + std::to_string(s + 1));
        readStepRecord(*output, model, StepReadMode::Full);
        ASSERT_EQ(model.istep, static_cast<std::int32_t>(s + 1));
        const auto& e = w.elements[s];
        for (std::size_t i = 0; i < e.size(); ++i) {
            ASSERT_NEAR(model.xe[i + 1], e[i].x, 1e-8 * std::fabs(e[i].x)) << "element " << i + 1;
            ASSERT_NEAR(model.ye[i + 1], e[i].y, 1e-8 * std::fabs(e[i].y)) << "element " << i + 1;
        }
    }
    EXPECT_TRUE(output->atEnd());
}

TEST(ImportWriterThread, AFailureOfWritingReachesTheReaderAndNoRunIsLeft)
{
    // Files may not grow past 400 kB: writing the steps fails midway, on the
    // writer's thread, and the failure must come back to the one who submits.
    TempDir dir;
    const WriterSteps w(40, 2000);
    const std::string out = dir.file("run");
    rlimit old{};
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &old));
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 400 * 1024;
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
    std::string what;
    bool finished = false;
    try {
        RunWriter run(out);
        run.writeInput(w.layout, w.elements[0]);
        run.writeOutputHeader(w.layout);
        StepWriterThread writer(run, w.layout);
        for (std::size_t s = 0; s < w.elements.size(); ++s)
            writer.submit(static_cast<std::int32_t>(s + 1), w.elements[s], nullptr, 0, nullptr,
                          "timestep " + std::to_string(s));
        writer.finish();
        finished = true; // some 5 MB of steps written: never
        run.commit();
    } catch (const ImportError& e) {
        what = e.what();
    }
    EXPECT_FALSE(finished);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_NE(std::string::npos, what.find("cannot write: File too large")) << what;
    EXPECT_TRUE(fs::is_empty(out));
}

TEST(ImportCommandLine, UsageErrorsExitTwoHelpExitsZero)
{
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{}, "a format is needed: lammps, mercury, vtk or columns"},
        {{"lammps", "a.dump"}, "--out DIR is needed"},
        {{"dem", "--out", "d", "a"},
         "unknown format \"dem\": expected lammps, mercury, vtk or columns"},
        {{"lammps", "--out", "d"}, "no files to import"},
        {{"lammps", "--out", "d", "a", "b", "c"},
         "at most two files: the particles and the contacts"},
        {{"lammps", "--out", "d", "--times", "5:1", "a"},
         "--times: expected A:B with A <= B, got \"5:1\""},
        {{"mercury", "--out", "d", "--ids", "1,2", "a.data"},
         "--ids and --force apply to lammps only"},
        {{"lammps", "--out", "d", "--frob", "a"}, "unknown option --frob"},
        {{"lammps", "--out"}, "--out: a value is needed"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(2, runImportCli(c.args, &err));
        EXPECT_EQ("granoscope-import: " + c.error + "\nTry 'granoscope-import --help'.\n", err);
    }
    std::ostringstream out, err;
    EXPECT_EQ(0, importCommand({"--help"}, out, err));
    EXPECT_EQ(importUsage(), out.str());
}

// ---- granoscope-render --import --------------------------------------------------------

TEST(ImportRender, ImportOptionRendersWhatTheConvertedRunRenders)
{
    struct Case {
        const char* format;
        std::vector<std::string> files;
    };
    std::vector<std::string> yade; // a VTK series: YADE's spheres and interactions
    for (const char* kind : {"spheres.", "intrs."})
        for (int iter = 1200; iter <= 6000; iter += 1200)
            yade.push_back(fixture(std::string("yade/settle2d-") + kind + std::to_string(iter) +
                                   (kind[0] == 's' ? ".vtu" : ".vtp")));
    const Case cases[] = {
        {"lammps", {fixture("lammps/atoms.dump"), fixture("lammps/contacts.dump")}},
        {"mercury", {fixture("mercury/flow2d.data"), fixture("mercury/flow2d.fstat")}},
        {"vtk", yade},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        TempDir dir;
        std::vector<std::string> args = {c.format, "--out", dir.file("run")};
        args.insert(args.end(), c.files.begin(), c.files.end());
        ASSERT_EQ(0, runImportCli(args));
        fs::create_directories(dir.file("direct"));
        fs::create_directories(dir.file("imported"));
        std::ostringstream directLog, importedLog, err;
        ASSERT_EQ(0, renderCommand({"--contacts", "lines", "--quiet", "--log", "-", "--out",
                                    dir.file("direct"), dir.file("run/output.dat")},
                                   directLog, err))
            << err.str();
        std::vector<std::string> render = {"--import", c.format,  "--contacts",
                                           "lines",    "--quiet", "--log",
                                           "-",        "--out",   dir.file("imported")};
        render.insert(render.end(), c.files.begin(), c.files.end());
        ASSERT_EQ(0, renderCommand(render, importedLog, err)) << err.str();
        EXPECT_EQ(directLog.str(), importedLog.str());
        int frames = 0;
        for (const auto& e : fs::directory_iterator(dir.file("direct"))) {
            ++frames;
            const std::string name = e.path().filename().string();
            EXPECT_EQ(readText(e.path().string()), readText(dir.file("imported/" + name))) << name;
        }
        EXPECT_GE(frames, 2);
    }
    // A bad file: the import's own message, exit 1, no temporary folder left behind.
    TempDir dir;
    std::ostringstream out, err;
    EXPECT_EQ(1, renderCommand({"--import", "mercury", dir.write("bad.data", "1 0 0 0 1 1\n")}, out,
                               err));
    EXPECT_EQ("granoscope-render: " + dir.file("bad.data") +
                  ":1: the file ends inside time 0: the header says 1 particles, but only 0 "
                  "particle lines follow\n",
              err.str());
}

} // namespace
} // namespace granoscope::testing
