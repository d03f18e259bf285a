// SPDX-License-Identifier: MIT
// File > "Import run...": the conversion behind the menu item opens the run as
// "Open Output.dat" does, and a bad file is logged without touching the window.

#include "app/import_dialog.h"

#include "window_fixture.h"

#include "viewer/messages.h"

#include <QDir>
#include <QLabel>
#include <QMenu>

#include <filesystem>

namespace granoscope::testing {
namespace {

std::string fixture(const std::string& rel)
{
    return std::string(GRANOSCOPE_SOURCE_DIR) + "/tests/data/import/" + rel;
}

TEST_F(WindowTest, ImportedRunOpensAsOpenOutputWould)
{
    ImportOptions o;
    o.format = ImportFormat::Mercury;
    o.files = {fixture("mercury/flow2d.data"), fixture("mercury/flow2d.fstat")};
    o.outDir = dir.filePath("flow2d-granoscope").toStdString();
    ASSERT_TRUE(importAndOpen(*window, o));
    EXPECT_EQ("1", get<QLabel>("Label3")->text().toStdString());
    EXPECT_EQ(o.outDir + "/output.dat", window->viewer().controls().Label2);
    const std::string log = boxText(get<QPlainTextEdit>("Text1"));
    EXPECT_NE(std::string::npos, log.find("]Initial draw process is complete.\r\n"));
    EXPECT_NE(std::string::npos, log.find("]Imported 3 steps of 6 grains into " + o.outDir));
    // Everything a successful "Open Output.dat" enables.
    EXPECT_TRUE(get<QMenu>("m3")->menuAction()->isEnabled());

    // The picture of the same run opened through "Open Output.dat" directly.
    MainWindow other(dir.path().toStdString());
    other.host().presetOpenFile(o.outDir + "/output.dat");
    other.viewer().openOutputFile();
    EXPECT_TRUE(samePicture(other.viewer().pictureImage(), window->viewer().pictureImage()));
}

TEST_F(WindowTest, FailedImportIsLoggedAndLeavesTheWindowAsItWas)
{
    ImportOptions o;
    o.format = ImportFormat::Lammps;
    o.files = {writeFile("bad.dump", "ITEM: TIMESTEP\n0\nITEM: NUMBER OF ATOMS\n2\n")};
    o.outDir = dir.filePath("bad-granoscope").toStdString();
    EXPECT_FALSE(importAndOpen(*window, o));
    EXPECT_EQ("[2]Import failed: " + o.files[0] +
                  ":4: the dump ends where an ITEM line should follow",
              firstLine(get<QPlainTextEdit>("Text1")));
    EXPECT_FALSE(get<QMenu>("m3")->menuAction()->isEnabled());
    EXPECT_FALSE(std::filesystem::exists(o.outDir + "/output.dat"));
}

TEST(ImportDialogRules, FolderAndFormatFromTheChosenFiles)
{
    EXPECT_EQ("/runs/pour-granoscope", defaultImportFolder("/runs/pour.dump"));
    EXPECT_EQ("/runs/flow.2d-granoscope", defaultImportFolder("/runs/flow.2d.data"));
    EXPECT_EQ(ImportFormat::Mercury, importFormatFor("all files (*)", "/r/flow.fstat"));
    EXPECT_EQ(ImportFormat::Lammps, importFormatFor("all files (*)", "/r/atoms.lammpstrj"));
    // The files' extensions decide over the filter they were chosen under.
    const std::string lammpsFilter = "LAMMPS / LIGGGHTS dumps (*.dump *.lammpstrj *dump*)";
    const std::string mercuryFilter = "MercuryDPM 2D (*.data *.fstat)";
    EXPECT_EQ(ImportFormat::Mercury, importFormatFor(lammpsFilter, "/r/x.data"));
    EXPECT_EQ(ImportFormat::Mercury, importFormatFor(lammpsFilter, "/r/x.FSTAT"));
    EXPECT_EQ(ImportFormat::Lammps, importFormatFor(mercuryFilter, "/r/pour.dump"));
    EXPECT_EQ(ImportFormat::Lammps, importFormatFor(mercuryFilter, "/r/dump.pour"));
    // No telling extension: the filter decides.
    EXPECT_EQ(ImportFormat::Mercury, importFormatFor(mercuryFilter, "/r/flow"));
    EXPECT_EQ(ImportFormat::Lammps, importFormatFor(lammpsFilter, "/r/flow"));
    // VTK XML files, also gzip-compressed ones, and .pvd series.
    EXPECT_EQ(ImportFormat::Vtk, importFormatFor(lammpsFilter, "/r/spheres.1200.vtu"));
    EXPECT_EQ(ImportFormat::Vtk, importFormatFor("all files (*)", "/r/forces_0.vtp.gz"));
    EXPECT_EQ(ImportFormat::Vtk, importFormatFor(mercuryFilter, "/r/run.pvd"));
}

TEST_F(WindowTest, ImportDialogStartsWhereTheOpenDialogsDoAndSaysACancel)
{
    EXPECT_EQ(firstLine(get<QPlainTextEdit>("Text1")), msg::logLine(1, msg::StartUp));
    window->host().presetImportFiles({});
    get<QAction>("mImportRun")->trigger();
    EXPECT_EQ(window->host().lastImportStart(), dir.path().toStdString());
    EXPECT_EQ(firstLine(get<QPlainTextEdit>("Text1")), msg::logLine(2, msg::NothingOpened));

    // After a file is opened elsewhere, it starts in that file's folder.
    QDir(dir.path()).mkdir("runs");
    open("m12", writeFile("runs/output.dat", smallOutput(2)));
    // MercuryDPM files chosen under the preselected LAMMPS filter.
    std::vector<std::string> files;
    for (const char* name : {"flow2d.data", "flow2d.fstat"}) {
        files.push_back(dir.filePath(QString("runs/") + name).toStdString());
        std::filesystem::copy_file(fixture(std::string("mercury/") + name), files.back());
    }
    window->host().presetImportFiles(files);
    get<QAction>("mImportRun")->trigger();
    EXPECT_EQ(window->host().lastImportStart(), dir.filePath("runs").toStdString());
    EXPECT_EQ(window->viewer().controls().Label2,
              dir.filePath("runs/flow2d-granoscope/output.dat").toStdString());
}

} // namespace
} // namespace granoscope::testing
