// SPDX-License-Identifier: MIT
// File > "Import run...": the conversion behind the menu item opens the run as
// "Open Output.dat" does, and a bad file is logged without touching the window.

#include "app/import_dialog.h"

#include "window_fixture.h"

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
    EXPECT_EQ(ImportFormat::Lammps,
              importFormatFor("LAMMPS / LIGGGHTS dumps (*.dump *.lammpstrj *dump*)", "/r/x.data"));
}

} // namespace
} // namespace granoscope::testing
