// SPDX-License-Identifier: MIT
// "Animation > Measures..." and View > "Colour grains by": where they sit,
// that the measures window follows the steps read while it is shown and
// takes nothing hidden, its CSV, and the colour-by choices' ticks.

#include "app/measures_window.h"
#include "window_fixture.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>

namespace granoscope::testing {
namespace {

// Provides two runs for the tests: a small one from the source tree with known measures, and a
// generated one of any length for stepping through. Both end with "draw lines" chosen.
class MeasuresTest : public WindowTest {
  protected:
    void openWorkedExample()
    {
        const std::string data = GRANOSCOPE_SOURCE_DIR "/tests/data/measures/";
        // The files are copied under their own names into the test's directory, and the run is
        // opened from there, not from the source tree.
        for (const char* name : {"cnt-we.dat", "cn2-we.dat", "out-we.dat"}) {
            QFile in(QString::fromStdString(data + name));
            // A failed ASSERT returns from this helper only; the calling test goes on.
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            writeFile(name, in.readAll().toStdString());
        }
        open("m12", dir.filePath("out-we.dat").toStdString());
        get<QRadioButton>("Option2")->click();
    }
    // A run of `steps` steps with three contacts each, as the statistics tests use.
    void openRunWithContacts(int steps)
    {
        std::string cont2, cont;
        // The sixth number of the three contacts grows with the step in the ratio 1 : 2 : 4, so
        // step 3 gets -3, -6 and -12 and no two steps have the same contacts.
        for (int s = 1; s <= steps; ++s) {
            cont2 += std::to_string(s) + " 2 1\n";
            cont += "1 2 2.5 2.0 0.0 -" + std::to_string(s) + " 0\n";
            cont += "2 3 4.2 3.5 0.9 -" + std::to_string(2 * s) + " 0\n";
            cont += "3 -4 6.0 3.0 1.5 -" + std::to_string(4 * s) + " 0\n";
        }
        writeFile("cont2.dat", cont2);
        writeFile("cont.dat", cont);
        openOutput(steps);
        get<QRadioButton>("Option2")->click();
    }
};

TEST_F(MeasuresTest, TheWindowShowsTheStepInMemoryAndFollowsTheStepsRead)
{
    openWorkedExample();
    get<QAction>("measures")->trigger();
    MeasuresWindow* w = window->measuresWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isModal());
    const QString text = w->findChild<QLabel*>("measuresNumbers")->text();
    EXPECT_TRUE(text.startsWith("step 1   particles 5   contacts 6 (4 between particles)"))
        << text.toStdString();
    EXPECT_TRUE(text.contains("z 2   z_mech 2   rattlers 1")) << text.toStdString();
    EXPECT_TRUE(text.contains("chains 1   chain_share 0.8   chain_mean 4   chain_max 4"))
        << text.toStdString();
    // Opening the window takes the step already in memory, without a step being read.
    ASSERT_EQ(1u, w->series().steps().size());
}

TEST_F(MeasuresTest, RowsComeOnlyWhileShownAndSaveAsCsv)
{
    // Four steps are needed: one in memory when the window opens, two read while it is shown, and
    // one left for the press after it is hidden.
    openRunWithContacts(4);
    get<QAction>("measures")->trigger();
    MeasuresWindow* w = window->measuresWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(1u, w->series().steps().size()) << "the step in memory";
    get<QPushButton>("Command11")->click();
    get<QPushButton>("Command11")->click();
    ASSERT_EQ(3u, w->series().steps().size());
    // Found at position 0, so the newest row starts with step number 3.
    EXPECT_EQ(0u, w->series().steps().back().measures.find("3,"));
    w->hide();
    get<QPushButton>("Command11")->click();
    EXPECT_EQ(3u, w->series().steps().size()) << "hidden, it takes nothing";
    const QString csv = dir.filePath("m.csv");
    EXPECT_EQ("", w->saveCsv(csv));
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string text = file.readAll().toStdString();
    EXPECT_EQ(0u, text.find(measuresCsvHeader() + "\n1,"));
    // The header and three rows each end in a newline, the last one included: 1 + 3 = 4. The step
    // read while hidden adds no line.
    EXPECT_EQ(4, std::count(text.begin(), text.end(), '\n'));
}

TEST_F(MeasuresTest, ColourByChoicesAreTickedOneAtATime)
{
    openWorkedExample();
    // In the order of the values of grainColouring at both ends: the first entry gives 0 and the
    // last 5, as checked after the loop.
    const char* names[] = {"mColourByNone",  "mColourByContacts", "mColourByStress",
                           "mColourByChain", "mColourByRotation", "mColourByDisplacement"};
    for (const char* chosen : names) {
        get<QAction>(chosen)->trigger();
        // After each choice all six ticks are read, so a tick left on from the previous choice
        // fails as surely as a missing one.
        for (const char* name : names)
            EXPECT_EQ(std::string(name) == chosen, get<QAction>(name)->isChecked())
                << chosen << " " << name;
    }
    // The loop ends on mColourByDisplacement, so its value is the one still set here.
    EXPECT_EQ(5, window->viewer().controls().grainColouring);
    get<QAction>("mColourByNone")->trigger();
    EXPECT_EQ(0, window->viewer().controls().grainColouring);
}

} // namespace
} // namespace granoscope::testing
