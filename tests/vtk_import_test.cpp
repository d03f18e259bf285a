// SPDX-License-Identifier: MIT
// The VTK XML and column importers and gzip input: real YADE and LIGGGHTS
// runs as the viewer reads them, hand-made tables with hand-worked numbers,
// and every bad input with its message.

#include "import/import_command.h"
#include "viewer_test_support.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace granoscope::testing {
namespace {

namespace fs = std::filesystem;

// Builds the path from the source directory set at compile time, so the tests find their data
// whatever folder they run in. The macro is wrapped in std::string first because two character
// pointers cannot be joined with +.
std::string fixture(const std::string& rel)
{
    return std::string(GRANOSCOPE_SOURCE_DIR) + "/tests/data/import/" + rel;
}

// Runs the importer inside the test process, with both of its output streams caught in strings.
// The text for standard output is dropped. When err is given it is overwritten on success and on
// failure alike, so one string can serve several calls in a row.
int importCli(const std::vector<std::string>& args, std::string* err = nullptr)
{
    std::ostringstream out, e;
    const int rc = importCommand(args, out, e);
    if (err)
        *err = e.str();
    return rc;
}

// One step's result in the form that both sources share: the numbers read back from the viewer and
// those of the reference file. The zero defaults stand for a step whose log holds no averages
// line.
struct StepMean {
    int contacts = 0;
    double mean = 0;
};

// Per step of the converted run, as "draw lines" and "step by step" show it:
// the contact count and the mean normal force the log gives; `check` sees the
// viewer at each step.
template <typename Check>
std::vector<StepMean> viewerSteps(const std::string& dir, int steps, Check check)
{
    // One viewer lives through the whole call, because the steps are played one after another from
    // the same output file and a later step is reached only by passing the earlier ones.
    ViewerHarness h;
    h.openOutput(dir + "/output.dat");
    std::vector<StepMean> got;
    for (int s = 0; s < steps; ++s) {
        // The message count is taken before the click, so that the search below sees this step's
        // messages and not an averages line left by an earlier step.
        const std::size_t from = h.messageCount();
        if (s == 0)
            h.viewer.option2Click();
        else
            h.viewer.stepByStep();
        StepMean m;
        m.contacts = h.viewer.contacts().ncont;
        // The number is whatever follows the prefix on the line. If a step logged several such
        // lines, the last would count; with none, the mean stays 0 and the comparison with a
        // non-zero reference fails.
        for (const std::string& line : h.messagesSince(from))
            if (line.rfind(msg::AveragesPrefix, 0) == 0)
                m.mean = std::stod(line.substr(std::string(msg::AveragesPrefix).size()));
        // The check runs after the step has been shown, while the viewer still holds its contacts
        // and positions. A fatal assertion inside the callback leaves the callback only, so the
        // remaining steps are still played and collected.
        check(h.viewer, s);
        got.push_back(m);
    }
    return got;
}

// "STEP CONTACTS MEAN" lines written by tests/data/import/vtk_means.py.
std::vector<StepMean> pythonMeans(const std::string& file)
{
    // A file that cannot be opened gives an empty list rather than an error, which is why the
    // callers assert five entries before they use the result.
    std::ifstream in(file);
    std::vector<StepMean> means;
    long step;
    // The step number is read only to get past the first column. Reading stops at the end of the
    // file or at the first entry that does not parse, and what was read up to then is returned.
    StepMean m;
    while (in >> step >> m.contacts >> m.mean)
        means.push_back(m);
    return means;
}

void expectSameMeans(const std::vector<StepMean>& expected, const std::vector<StepMean>& got)
{
    // The sizes must agree before the loop indexes both lists with the same s. A failure here
    // leaves this function but not the calling test.
    ASSERT_EQ(expected.size(), got.size());
    for (std::size_t s = 0; s < expected.size(); ++s) {
        EXPECT_EQ(expected[s].contacts, got[s].contacts) << "step " << s + 1;
        // The tolerance is relative for large means and absolute near zero: a mean of 250 may
        // differ by 2.51e-10, a mean of 0 by 1e-12. A purely relative bound would demand exact
        // equality for a step with mean 0.
        EXPECT_NEAR(expected[s].mean, got[s].mean, 1e-12 * (1 + std::fabs(expected[s].mean)))
            << "step " << s + 1;
    }
}

// Every contact of the step joins two discs that touch, and its point lies
// on the line of centres at the first disc's rim: a contact given to the
// wrong particles joins discs far apart. `wrapX`: the periodic length in x.
void expectTouching(const Viewer& v, int step, double wrapX = 0)
{
    // Contacts and particles are both numbered from 1 in these arrays, hence the loop from 1 up to
    // and including ncont. iec holds particle numbers that index xe, ye and rad directly.
    const ParticleModel& m = v.model();
    const ContactState& c = v.contacts();
    for (int k = 1; k <= c.ncont; ++k) {
        const int a = c.iec[static_cast<std::size_t>(k)][0],
                  b = c.iec[static_cast<std::size_t>(k)][1];
        double dx = m.xe[a] - m.xe[b];
        // Takes the distance to the nearest periodic image. With wrapX 0.06, a dx of 0.058 rounds
        // to one period and becomes -0.002, while a dx of 0.01 rounds to none and stays. With
        // wrapX 0 the step is skipped, as it would divide by zero.
        if (wrapX > 0)
            dx -= wrapX * std::round(dx / wrapX);
        const double d = std::hypot(dx, m.ye[a] - m.ye[b]);
        const double sum = m.rad[a] + m.rad[b];
        // Five per cent leaves room for overlaps and small gaps: two discs of radius 1 pass with
        // centres 1.9 to 2.1 apart.
        ASSERT_NEAR(sum, d, 0.05 * sum) << "step " << step + 1 << ", contact " << k;
        // This distance is not wrapped, so for a contact across the periodic edge the point must
        // lie beside the first disc itself and not beside its image on the other side.
        const double toPoint = std::hypot(c.xc[k] - m.xe[a], c.yc[k] - m.ye[a]);
        ASSERT_NEAR(m.rad[a], toPoint, 0.05 * m.rad[a]) << "step " << step + 1 << ", contact " << k;
    }
}

// Lists the fixture files whose names begin with prefix and end with suffix. A directory is
// iterated in no fixed order, so the sort is what makes the argument lists the same on every
// machine.
std::vector<std::string> filesLike(const std::string& folder, const std::string& prefix,
                                   const std::string& suffix)
{
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(fixture(folder))) {
        const std::string name = e.path().filename().string();
        // The length test comes before the suffix comparison because name.size() - suffix.size()
        // is unsigned and would wrap round to a huge position for a name shorter than the suffix.
        if (name.rfind(prefix, 0) == 0 && name.size() > suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            files.push_back(e.path().string());
    }
    // As a shell glob lists them: "atoms_10000" before "atoms_2000".
    std::sort(files.begin(), files.end());
    return files;
}

// Returns void because the fatal assertions need it, so a failed write is reported here but does
// not stop the caller. The folder of the target must exist already, as gzopen does not create it.
void gzipFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    gzFile g = gzopen(to.c_str(), "wb");
    ASSERT_NE(nullptr, g);
    ASSERT_EQ(static_cast<int>(text.size()),
              gzwrite(g, text.data(), static_cast<unsigned>(text.size())));
    // Closing writes out the buffered rest and the gzip trailer; without it the file would end too
    // early and count as cut.
    gzclose(g);
}

// Reads in binary mode, so that comparisons are made byte for byte without any translation of line
// ends.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ---- real runs -------------------------------------------------------------------------

TEST(ImportVtk, YadeRunLogsTheMeanForceOfEveryStepAndJoinsTouchingDiscs)
{
    TempDir dir;
    std::vector<std::string> args = {"vtk", "--preset", "yade", "--out", dir.file("run")};
    // Particle files go in first and interaction files after them. No array names are given on the
    // command line, so the preset has to supply them.
    for (const auto& f : filesLike("yade", "settle2d-spheres.", ".vtu"))
        args.push_back(f);
    for (const auto& f : filesLike("yade", "settle2d-intrs.", ".vtp"))
        args.push_back(f);
    std::string err;
    ASSERT_EQ(0, importCli(args, &err)) << err;
    const auto expected = pythonMeans(fixture("yade/means.txt"));
    ASSERT_EQ(5u, expected.size());
    // Guards against a comparison that passes on nearly empty steps: by the last step the discs
    // have settled into several hundred contacts.
    EXPECT_GT(expected.back().contacts, 400);
    expectSameMeans(expected, viewerSteps(dir.file("run"), 5, [](const Viewer& v, int step) {
                        expectTouching(v, step);
                    }));
    // The steps keep the iteration numbers in YADE's file names, in order.
    EXPECT_EQ("1 step 1200\n2 step 2400\n3 step 3600\n4 step 4800\n5 step 6000\n",
              readAll(dir.file("run/import-steps.txt")));
}

TEST(ImportVtk, LiggghtsRunFromPvdSeriesAndGzipFilesLogsTheSameMeans)
{
    TempDir dir;
    const auto atoms = filesLike("liggghts", "atoms_", ".vtu");
    const auto forces = filesLike("liggghts", "forces_", ".vtp");
    ASSERT_EQ(5u, atoms.size());
    // x is periodic (the box of settle2d.lig is 0.06 wide).
    std::vector<std::string> args = {"vtk",  "--preset", "liggghts",     "--periodic",
                                     "0.06", "--out",    dir.file("run")};
    // Here the steps must be paired from the numbers in the file names, without the help of a
    // series file.
    args.insert(args.end(), atoms.begin(), atoms.end());
    args.insert(args.end(), forces.begin(), forces.end());
    std::string err;
    ASSERT_EQ(0, importCli(args, &err)) << err;
    const auto expected = pythonMeans(fixture("liggghts/means.txt"));
    ASSERT_EQ(5u, expected.size());
    EXPECT_GT(expected.back().contacts, 400);
    expectSameMeans(expected, viewerSteps(dir.file("run"), 5, [](const Viewer& v, int step) {
                        expectTouching(v, step, 0.06);
                    }));

    // The same run as two .pvd series of gzip files (in another order, with
    // timesteps in seconds) gives the same files but for the step labels.
    std::string particles = "<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\" "
                            "version=\"0.1\">\n<Collection>\n";
    // Copied while particles holds just the opening lines, so both series start with the same
    // header before their own entries are added.
    std::string contacts = particles;
    // Entries are written from the last step to the first, so the importer has to sort by time.
    // Step 40000 gets the timestep text 4e-1 and step 0 gets 0e-1, and the labels expected at the
    // end repeat these texts unchanged.
    for (int step = 40000; step >= 0; step -= 10000) {
        const std::string t = std::to_string(step / 10000) + "e-1";
        const std::string a = "gz/atoms_" + std::to_string(step) + ".vtu.gz";
        const std::string f = "gz/forces_" + std::to_string(step) + ".vtp.gz";
        fs::create_directories(dir.file("gz"));
        gzipFile(fixture("liggghts/atoms_" + std::to_string(step) + ".vtu"), dir.file(a));
        gzipFile(fixture("liggghts/forces_" + std::to_string(step) + ".vtp"), dir.file(f));
        // The particle entries name their files relative to the folder of the .pvd, the contact
        // entries by the path from dir.file, so both ways of naming a file are exercised.
        particles += "<DataSet timestep=\"" + t + "\" part=\"0\" file=\"" + a + "\"/>\n";
        contacts += "<DataSet timestep=\"" + t + "\" part=\"0\" file=\"" + dir.file(f) + "\"/>\n";
    }
    const std::string tail = "</Collection>\n</VTKFile>\n";
    const std::string pvd1 = dir.write("atoms.pvd", particles + tail);
    const std::string pvd2 = dir.write("forces.pvd", contacts + tail);
    // The contact series is passed before the particle series: the order of the arguments must not
    // decide which one holds the particles.
    ASSERT_EQ(0, importCli({"vtk", "--preset", "liggghts", "--periodic", "0.06", "--out",
                            dir.file("pvd"), pvd2, pvd1},
                           &err))
        << err;
    // import-steps.txt is left out of this list because its labels carry times here and iteration
    // numbers in the first run; it is checked on its own below.
    for (const char* name : {"input.dat", "output.dat", "cont.dat", "cont2.dat"})
        EXPECT_EQ(readAll(dir.file(std::string("run/") + name)),
                  readAll(dir.file(std::string("pvd/") + name)))
            << name;
    EXPECT_EQ("1 time 0e-1\n2 time 1e-1\n3 time 2e-1\n4 time 3e-1\n5 time 4e-1\n",
              readAll(dir.file("pvd/import-steps.txt")));
}

TEST(ImportLammps, GzipDumpsGiveTheSameRun)
{
    TempDir dir;
    const std::string atoms = fixture("lammps/atoms.dump"), local = fixture("lammps/contacts.dump");
    // The plain import is the reference; its numbers are not checked here, only that the
    // compressed input leads to the same bytes.
    ASSERT_EQ(0, importCli({"lammps", "--out", dir.file("plain"), atoms, local}));
    gzipFile(atoms, dir.file("atoms.dump.gz"));
    gzipFile(local, dir.file("contacts.dump.gz"));
    std::string err;
    ASSERT_EQ(0, importCli({"lammps", "--out", dir.file("gz"), dir.file("atoms.dump.gz"),
                            dir.file("contacts.dump.gz")},
                           &err))
        << err;
    // Unlike in the .pvd case, the step labels must agree too, so import-steps.txt is part of the
    // comparison.
    for (const char* name :
         {"input.dat", "output.dat", "cont.dat", "cont2.dat", "import-steps.txt"})
        EXPECT_EQ(readAll(dir.file(std::string("plain/") + name)),
                  readAll(dir.file(std::string("gz/") + name)))
            << name;
}

// ---- hand-made VTK files -----------------------------------------------------------------

// A .vtu of points with raw appended arrays (UInt32 byte counts), as VTK
// writes them with SetDataModeToAppended and EncodeAppendedDataOff.
struct AppendedVtu {
    // values holds components numbers per point, point after point. Nothing here checks its length
    // against the coordinates, so a caller who changes one must change the other.
    struct Array {
        std::string name;
        int components;
        std::vector<double> values;
    };
    std::vector<double> coords; // 3 per point
    std::vector<Array> arrays;

    std::string text() const
    {
        const std::size_t n = coords.size() / 3;
        // The data bytes are copied in the machine's own order while the header declares
        // little-endian, so the text is right when the tests run on a little-endian machine.
        std::string head = "<?xml version=\"1.0\"?>\n<VTKFile type=\"UnstructuredGrid\" "
                           "version=\"0.1\" byte_order=\"LittleEndian\" header_type=\"UInt32\">\n"
                           "<UnstructuredGrid>\n<Piece NumberOfPoints=\"" +
                           std::to_string(n) + "\" NumberOfCells=\"0\">\n<PointData>\n";
        std::string data;
        // Appends one block, a four-byte count followed by the doubles, and returns where the
        // block starts, counted from the first data byte. For three discs the radius block takes 4
        // + 24 = 28 bytes, so the ids start at 28 and the coordinates at 56.
        const auto add = [&](const std::vector<double>& v) {
            const std::uint32_t bytes = static_cast<std::uint32_t>(v.size() * sizeof(double));
            const std::size_t offset = data.size();
            data.append(reinterpret_cast<const char*>(&bytes), sizeof bytes);
            data.append(reinterpret_cast<const char*>(v.data()), bytes);
            return offset;
        };
        for (const Array& a : arrays)
            head += "<DataArray type=\"Float64\" Name=\"" + a.name + "\" NumberOfComponents=\"" +
                    std::to_string(a.components) + "\" format=\"appended\" offset=\"" +
                    std::to_string(add(a.values)) + "\"/>\n";
        // The coordinates are appended after the point arrays, so they are the last block in the
        // data and the first to be lost when a file is cut.
        head += "</PointData>\n<Points>\n<DataArray type=\"Float64\" Name=\"Points\" "
                "NumberOfComponents=\"3\" format=\"appended\" offset=\"" +
                std::to_string(add(coords)) + "\"/>\n</Points>\n<Cells>\n";
        const std::vector<double> none;
        // The piece declares no cells, so the cell arrays are present but empty. The underscore
        // ends the head because the appended offsets count from the byte after it; nothing may be
        // put between it and the data.
        head += "<DataArray type=\"Int64\" Name=\"connectivity\" format=\"ascii\"></DataArray>\n"
                "<DataArray type=\"Int64\" Name=\"offsets\" format=\"ascii\"></DataArray>\n"
                "<DataArray type=\"UInt8\" Name=\"types\" format=\"ascii\"></DataArray>\n"
                "</Cells>\n</Piece>\n</UnstructuredGrid>\n<AppendedData encoding=\"raw\">\n_";
        return head + data + "\n</AppendedData>\n</VTKFile>\n";
    }
};

// Three discs side by side: 1 and 2 touch, 2 and 3 overlap by 0.2.
AppendedVtu threeDiscs(double z2 = 0)
{
    AppendedVtu v;
    v.coords = {0, 0, 0, 2, 0, z2, 3.8, 0, 0};
    // The ids differ from the positions 1 to 3, so a mix-up of id and index shows at once. The
    // bad-input cases rely on this order: radius first, id second.
    v.arrays = {{"radius", 1, {1, 1, 1}}, {"id", 1, {10, 20, 30}}};
    return v;
}

// Contacts as points (at the contact) with the two id arrays and the force
// on the first particle, as a .vtu of raw appended arrays.
AppendedVtu contactPoints(std::vector<double> a, std::vector<double> b, std::vector<double> force)
{
    AppendedVtu v;
    // The coordinates are sized from a before the next line moves a away; the other order would
    // size them from an emptied vector. They start at the origin, and a test that cares about the
    // points sets them afterwards.
    v.coords.assign(a.size() * 3, 0.0);
    v.arrays = {{"id1", 1, std::move(a)}, {"id2", 1, std::move(b)}, {"force", 3, std::move(force)}};
    return v;
}

TEST(ImportVtk, AppendedRawPointsAndContactPointsGiveTheHandWorkedForces)
{
    TempDir dir;
    const std::string p = dir.write("discs_1.vtu", threeDiscs().text());
    // Contact 1: 10-20, force on 10 (-3, 4): along the unit vector from 20
    // to 10, (-1, 0), that is 3, compressive. Contact 2: 30-20, force on 30
    // (5, 0): along (1, 0), 5. The mean is 4.
    AppendedVtu c = contactPoints({10, 30}, {20, 20}, {-3, 4, 0, 5, 0, 0});
    // The second point is the middle of the overlap: disc 2 ends at x = 3, disc 3 begins at 2.8,
    // which gives 2.9.
    c.coords = {1, 0, 0, 2.9, 0, 0};
    const std::string cf = dir.write("contacts_1.vtu", c.text());
    std::string err;
    ASSERT_EQ(0, importCli({"vtk", "--particle-ids", "id", "--contact-ids", "id1,id2", "--out",
                            dir.file("run"), p, cf},
                           &err))
        << err;
    const auto means = viewerSteps(dir.file("run"), 1, [](const Viewer& v, int) {
        const ContactState& s = v.contacts();
        ASSERT_EQ(2, s.ncont);
        // iec holds the particles' numbers in the run and not the ids of the file: 10, 20 and 30
        // have become 1, 2 and 3. The order within each pair is that of the contact file.
        EXPECT_EQ(1, s.iec[1][0]);
        EXPECT_EQ(2, s.iec[1][1]);
        EXPECT_EQ(3, s.iec[2][0]);
        EXPECT_EQ(2, s.iec[2][1]);
        EXPECT_DOUBLE_EQ(3.0, s.fn[1]);
        EXPECT_DOUBLE_EQ(5.0, s.fn[2]);
        // The contact points are the points of the contact file.
        EXPECT_DOUBLE_EQ(2.9, s.xc[2]);
        // Direction from the first particle towards the second: 0 and pi.
        EXPECT_NEAR(0.0, s.angc[1], 1e-8); // nine digits in cont.dat
        // The absolute value is taken because pi and -pi are the same direction, and the sign
        // depends on rounding.
        EXPECT_NEAR(M_PI, std::fabs(s.angc[2]), 1e-8);
    });
    EXPECT_DOUBLE_EQ(4.0, means[0].mean);
}

TEST(ImportVtk, RunOutOfThePlaneNeedsPlaneAndTakesTheChosenOne)
{
    TempDir dir;
    // The discs in the x-z plane: y is 0, z varies.
    AppendedVtu v = threeDiscs();
    // The z span of 2 is far beyond a hundredth of the radius 1, that is 0.01, so the import must
    // stop unless a plane is named.
    v.coords = {0, 0, 0, 2, 0, 1, 3.8, 0, 2};
    const std::string p = dir.write("xz.vtu", v.text());
    std::string err;
    EXPECT_EQ(1, importCli({"vtk", "--out", dir.file("run"), p}, &err));
    // The message names the file twice: by its full path at the front, and by its bare name where
    // the largest span was met.
    EXPECT_EQ("granoscope-import: " + p +
                  ": a 3D run: z spans 2.000000 at file xz.vtu, more than a hundredth of the "
                  "largest radius; give --plane xy, xz or yz to import the run's projection on "
                  "that plane\n",
              err);
    EXPECT_FALSE(fs::exists(dir.file("run/output.dat")));
    ASSERT_EQ(0, importCli({"vtk", "--plane", "xz", "--out", dir.file("run"), p}, &err)) << err;
    ViewerHarness h;
    h.openOutput(dir.file("run/output.dat"));
    const ParticleModel& m = h.viewer.model();
    ASSERT_EQ(3, m.nelem);
    EXPECT_DOUBLE_EQ(2.0, m.xe[2]);
    EXPECT_DOUBLE_EQ(1.0, m.ye[2]); // z taken as y
    EXPECT_DOUBLE_EQ(2.0, m.ye[3]);
}

// ---- column files ------------------------------------------------------------------------

TEST(ImportColumns, StepColumnOrFilePerStepGiveTheHandWorkedRun)
{
    TempDir dir;
    // Two steps of three discs in one comma-separated file with a step column;
    // ids out of order in the second step.
    const std::string particles = dir.write("grains.csv", "frame, id, x, y, radius, theta\n"
                                                          "0, 1, 0, 0, 1, 0.5\n"
                                                          "0, 2, 2, 0, 1, 0\n"
                                                          "0, 3, 2, 1.8, 1, 0\n"
                                                          "5, 3, 2, 1.9, 1, 0\n"
                                                          "5, 1, 0, 0, 1, 0.25\n"
                                                          "5, 2, 2, 0, 1, 0\n");
    // Step 0: 1-2 with fn 6; step 5: 2-3 with fn 2 and 1-2 with fn 4. The
    // mapping leaves the point and normal columns out: they are derived.
    const std::string contacts = dir.write("contacts.csv", "frame,id1,id2,fn,cx,cy,nx,ny\n"
                                                           "0,1,2,6,,,,\n"
                                                           "5,2,3,2,2,0.95,0,2\n"
                                                           "5,1,2,4,1,0,1,0\n");
    std::string err;
    // In a mapping the role stands left of the equals sign and the column's header name right of
    // it. The header names match although grains.csv has a blank after each comma.
    ASSERT_EQ(0,
              importCli({"columns", "--particles", "step=frame,id=id,x=x,y=y,r=radius,angle=theta",
                         "--contacts", "step=frame,a=id1,b=id2,fn=fn", "--out", dir.file("run"),
                         particles, contacts},
                        &err))
        << err;
    const auto means = viewerSteps(dir.file("run"), 2, [](const Viewer& v, int step) {
        const ContactState& c = v.contacts();
        const ParticleModel& m = v.model();
        // step counts the shown steps from 0, so the else branch is the frame numbered 5 in the
        // tables.
        if (step == 0) {
            ASSERT_EQ(1, c.ncont);
            // Touching discs of radius 1 at distance 2: the point is half-way.
            EXPECT_DOUBLE_EQ(1.0, c.xc[1]);
            EXPECT_DOUBLE_EQ(0.0, c.yc[1]);
            EXPECT_DOUBLE_EQ(0.5, m.ang[1]);
        } else {
            // The contacts keep the order of their rows, so contact 1 of this step is 2-3 and
            // contact 2 is 1-2.
            ASSERT_EQ(2, c.ncont);
            // Disc 3 is the first row of this frame, yet its values must land at number 3: rows
            // are assigned by id, not by position.
            EXPECT_DOUBLE_EQ(1.9, m.ye[3]);
            EXPECT_DOUBLE_EQ(0.25, m.ang[1]);
            // 2-3: centres 1.9 apart, radii 1: the middle of the overlap
            // of 0.1 lies 0.95 above disc 2; the direction is up.
            EXPECT_DOUBLE_EQ(0.95, c.yc[1]);
            EXPECT_NEAR(M_PI / 2, c.angc[1], 1e-8);
        }
    });
    EXPECT_DOUBLE_EQ(6.0, means[0].mean);
    EXPECT_DOUBLE_EQ(3.0, means[1].mean);

    // One whitespace-separated file per step, with force vectors on the first
    // particle and the contact point given.
    const std::string p1 = dir.write("per/p_1.txt", "x y d\n0 0 2\n2 0 2\n");
    const std::string p2 = dir.write("per/p_2.txt", "x y d\n0 0 2\n1.9 0 2\n");
    // Force (-7, 0) acts on disc 1, and the unit vector from disc 2 to disc 1 is (-1, 0), so the
    // normal force is 7. The next table names the pair the other way round.
    const std::string c1 = dir.write("per/c_1.txt", "i j fx fy px py\n1 2 -7 0 1 0\n");
    const std::string c2 = dir.write("per/c_2.txt", "i j fx fy px py\n2 1 8 1 0.95 0.5\n");
    // The files are passed with step 2 first and the two kinds mixed, yet the means must come out
    // as 7 and then 8.
    ASSERT_EQ(0, importCli({"columns", "--particles", "x=x,y=y,d=d", "--contacts",
                            "a=i,b=j,fx=fx,fy=fy,x=px,y=py", "--out", dir.file("per/run"), c2, p2,
                            c1, p1},
                           &err))
        << err;
    const auto per = viewerSteps(dir.file("per/run"), 2, [](const Viewer& v, int step) {
        const ContactState& c = v.contacts();
        ASSERT_EQ(1, c.ncont);
        if (step == 1) {
            // Force (8, 1) on disc 2, which lies right of disc 1: 8 along +x.
            EXPECT_DOUBLE_EQ(8.0, c.fn[1]);
            // Both centres lie at y = 0, so a derived point would have y = 0 as well; 0.5 shows
            // that the point given in the table is used.
            EXPECT_DOUBLE_EQ(0.5, c.yc[1]);
        }
    });
    EXPECT_DOUBLE_EQ(7.0, per[0].mean);
    EXPECT_DOUBLE_EQ(8.0, per[1].mean);
}

// ---- bad input ---------------------------------------------------------------------------

struct BadCase {
    // One faulty input: the files to write, the command line that reads them and the exact
    // complaint. The placeholder {dir} may stand in args and message, since the temporary folder
    // is not known until the case runs.
    const char* name;
    std::vector<std::string> args; // after the format's name; {dir} is the folder
    std::vector<std::pair<std::string, std::string>> files;
    std::string message; // after "granoscope-import: "
};

// The search goes on behind the inserted text, so a replacement that contains the searched text
// does not loop. from must not be empty, as an empty text is found at every position and the loop
// would not end.
void replaceAll(std::string& s, const std::string& from, const std::string& to)
{
    for (auto p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
        s.replace(p, from.size(), to);
}

std::vector<BadCase> badCases()
{
    const std::string discs = threeDiscs().text();
    AppendedVtu noRadius = threeDiscs();
    // Removes the radius array, the first one, which leaves id as the sole name that the message
    // can list.
    noRadius.arrays.erase(noRadius.arrays.begin());
    // The raw data cut inside the radius array: its byte count and one value.
    const std::string mark = "encoding=\"raw\">\n_";
    // Just 12 data bytes remain, while the coordinates would start at byte 56. That is why the
    // message speaks of the points and not of the radius.
    const std::string truncated = discs.substr(0, discs.find(mark) + mark.size() + 4 + 8);
    // The entry for d_2.vtu is the fifth line of this text, which is the line number in the
    // expected message; adding a line above it changes that number.
    const std::string pvd = "<?xml version=\"1.0\"?>\n<VTKFile type=\"Collection\">\n<Collection>\n"
                            "<DataSet timestep=\"0\" file=\"d_1.vtu\"/>\n"
                            "<DataSet timestep=\"1\" file=\"d_2.vtu\"/>\n"
                            "</Collection>\n</VTKFile>\n";
    // The second contact joins 20 to 40, and the discs have the ids 10, 20 and 30.
    const std::string contacts = contactPoints({10, 20}, {20, 40}, {0, 0, 0, 0, 0, 0}).text();
    std::vector<BadCase> cases = {
        {"missing radius array",
         {"vtk", "{dir}/d_1.vtu"},
         {{"d_1.vtu", noRadius.text()}},
         "{dir}/d_1.vtu: no point array radius, Radius, radii of the particle radii (its point "
         "arrays: id); name it with --particles-radius"},
        {"contact naming an id that is not among the particles",
         {"vtk", "--particle-ids", "id", "--contact-ids", "id1,id2", "{dir}/d_1.vtu",
          "{dir}/c_1.vtu"},
         {{"d_1.vtu", discs}, {"c_1.vtu", contacts}},
         "{dir}/c_1.vtu: contact 2 names the particle id 40, which is not in {dir}/d_1.vtu"},
        {"truncated appended block",
         {"vtk", "{dir}/d_1.vtu"},
         {{"d_1.vtu", truncated}},
         "{dir}/d_1.vtu: the data of array \"points\" end too early or are damaged (a cut file?)"},
        {".pvd naming a missing file",
         {"vtk", "{dir}/run.pvd"},
         {{"run.pvd", pvd}, {"d_1.vtu", discs}},
         "{dir}/run.pvd:5: the DataSet names {dir}/d_2.vtu, which does not exist"},
        {"step without its contact file",
         {"vtk", "--contact-ids", "id1,id2", "{dir}/d_1.vtu", "{dir}/d_2.vtu", "{dir}/c_1.vtu"},
         {{"d_1.vtu", discs}, {"d_2.vtu", discs}, {"c_1.vtu", contactPoints({}, {}, {}).text()}},
         "{dir}/d_2.vtu: step 2 has no contact file in {dir}/c_1.vtu (its files are matched to "
         "the particle files by the number in their names)"},
        {"particle id missing from a later step",
         {"vtk", "--particle-ids", "id", "{dir}/d_1.vtu", "{dir}/d_2.vtu"},
         {{"d_1.vtu", discs},
          {"d_2.vtu",
           [] {
               AppendedVtu v = threeDiscs();
               // Replaces the third id, 30, by 31 and leaves the discs where they were, so the id
               // alone makes step 2 fail.
               v.arrays[1].values = {10, 20, 31};
               return v.text();
           }()}},
         "{dir}/d_2.vtu: the particle id 31 is not in step 1, the first imported step"},
        {"gzip file cut short",
         {"vtk", "{dir}/d_1.vtu.gz"},
         {{"d_1.vtu.gz", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10) + "abc"}},
         "{dir}/d_1.vtu.gz: the gzip data ends too early (a cut file)"},
        {"column mapping naming a missing column",
         {"columns", "--particles", "x=x,y=y,r=radius", "{dir}/p.txt"},
         {{"p.txt", "x y rad\n0 0 1\n"}},
         "{dir}/p.txt:1: no column \"radius\" of the --particles mapping in the header row (x, "
         "y, rad)"},
        {"column file with a short row",
         {"columns", "--particles", "x=x,y=y,r=r", "{dir}/p.txt"},
         {{"p.txt", "# grains\nx y r\n0 0 1\n1 1\n"}},
         "{dir}/p.txt:4: expected 3 values as the header row names, found 2"},
        {"contact table naming a particle that is not there",
         {"columns", "--particles", "id=id,x=x,y=y,r=r", "--contacts", "a=a,b=b,fn=fn",
          "{dir}/p_1.txt", "{dir}/c_1.txt"},
         {{"p_1.txt", "id x y r\n1 0 0 1\n2 2 0 1\n"}, {"c_1.txt", "a b fn\n1 2 1\n2 5 1\n"}},
         "{dir}/c_1.txt: contact 2 of step 1 names the particle id 5, which is not in "
         "{dir}/p_1.txt"},
    };
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers' allocators end the process on an allocation this large
    // instead of failing it.
    cases.push_back(
        {"point count beyond any memory",
         {"vtk", "{dir}/d_1.vtu"},
         {{"d_1.vtu",
           [&] {
               std::string t = discs;
               // Only the declared count changes and the data stay those of three discs.
               // Coordinates for 4e12 points would take 3 * 8 * 4e12 bytes, about 96 terabytes.
               replaceAll(t, "NumberOfPoints=\"3\"", "NumberOfPoints=\"4000000000000\"");
               return t;
           }()}},
         "{dir}/d_1.vtu: the file declares more points or values than memory can hold (a "
         "damaged NumberOfPoints or NumberOfCells?)"});
#endif
    return cases;
}

TEST(ImportVtkBadInput, EachGivesTheFileAndReasonExitOneAndNoRun)
{
    for (const BadCase& c : badCases()) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so files of the same name from an earlier case cannot be
        // picked up.
        TempDir dir;
        for (const auto& [name, text] : c.files)
            dir.write(name, text);
        // The format's name has to come first on the command line, so --out goes in behind it and
        // the case's remaining arguments follow.
        std::vector<std::string> args = {c.args.front(), "--out", dir.file("run")};
        for (std::size_t i = 1; i < c.args.size(); ++i) {
            std::string a = c.args[i];
            replaceAll(a, "{dir}", dir.path());
            args.push_back(a);
        }
        std::string err;
        // Exit code 1 stands for input that cannot be imported; a wrong command line gives 2, as
        // the next test expects.
        EXPECT_EQ(1, importCli(args, &err));
        std::string want = "granoscope-import: " + c.message + "\n";
        replaceAll(want, "{dir}", dir.path());
        EXPECT_EQ(want, err);
        // Nothing is left that could be taken for a run, not even temporary files.
        if (fs::exists(dir.file("run"))) {
            // The output folder may have been made before the fault was found, so both a missing
            // and an empty folder are accepted.
            EXPECT_TRUE(fs::is_empty(dir.file("run")));
        }
    }
}

TEST(ImportVtkCommandLine, WrongPresetPlaneOrMappingIsAUsageError)
{
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // The test creates neither the folder d nor the input files, so these errors must come from
    // the arguments alone, before a file is looked for.
    const Case cases[] = {
        {{"vtk", "--preset", "pfc", "--out", "d", "f.vtu"},
         "--preset: expected yade, liggghts or mercury, got \"pfc\""},
        {{"vtk", "--plane", "zx", "--out", "d", "f.vtu"},
         "--plane: expected xy, xz or yz, got \"zx\""},
        {{"columns", "--out", "d", "f.txt"},
         "columns: --particles MAPPING is needed (e.g. \"id=id,x=x,y=y,r=radius\")"},
        {{"columns", "--particles", "x=x,y=y", "--out", "d", "f.txt"},
         "--particles: the role \"r\" (or \"d\" for the diameter) is needed"},
        {{"columns", "--particles", "x=x,y=y,r=r,z=z", "--out", "d", "f.txt"},
         "--particles: unknown role \"z\" (the roles: step, id, x, y, r, d, angle)"},
        {{"columns", "--particles", "x=x,y=y,r=r", "--contacts", "a=i,b=j", "--out", "d", "f.txt"},
         "--contacts: the role \"fn\" (or both \"fx\" and \"fy\") is needed"},
        {{"lammps", "--preset", "yade", "--out", "d", "f.dump"},
         "--preset, --particles-radius, --particle-ids, --contact-ids, --contact-force and "
         "--plane apply to vtk only"},
    };
    for (const Case& c : cases) {
        std::ostringstream out, err;
        EXPECT_EQ(2, importCommand(c.args, out, err)) << c.error;
        // A usage error is followed by the hint about --help; the messages for bad input above end
        // without it.
        EXPECT_EQ("granoscope-import: " + std::string(c.error) +
                      "\nTry 'granoscope-import --help'.\n",
                  err.str());
    }
}

} // namespace
} // namespace granoscope::testing
