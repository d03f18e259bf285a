// SPDX-License-Identifier: MIT
// View > "Force chains" and --force-chains: the chains drawn over the picture
// along their links, in their colours, named in the force key; nothing of
// the picture changes while the overlay is off.

#include "render/recording_surface.h"
#include "render_command_support.h"
#include "viewer/messages.h"
#include "viewer_test_support.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace granoscope::testing {
namespace {

const std::string WorkedExample = GRANOSCOPE_SOURCE_DIR "/tests/data/measures/out-we.dat";

long long pixelsOf(const QImage& image, Rgb colour)
{
    long long n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == colour)
                ++n;
    return n;
}

struct WorkedExampleViewer {
    FakeHost host;
    TempDir programDir;
    Viewer viewer{host, programDir.path()};
    WorkedExampleViewer()
    {
        viewer.load();
        host.chooseFile(WorkedExample);
        viewer.openOutputFile();
        viewer.option2Click();
    }
};

// The worked example's one chain: the column (0,0)-(0,2)-(0,4)-(0,6), three
// links, drawn in the first chain colour, 4 pixels wide in the 533-pixel
// picture and 8 at 1066.
TEST(ForceChains, DrawnAlongTheLinksInTheChainColour)
{
    WorkedExampleViewer w;
    ASSERT_GT(w.viewer.contacts().ncont, 0);
    const QImage off = w.viewer.pictureImage();
    EXPECT_EQ(0, pixelsOf(off, chainColour(1)));
    w.viewer.setForceChains(true);
    EXPECT_TRUE(w.viewer.controls().mForceChains);
    EXPECT_GT(pixelsOf(w.viewer.pictureImage(), chainColour(1)), 100);
    for (const int size : {533, 1066}) {
        RecordingSurface s(size, size);
        w.viewer.drawPicture(s);
        std::vector<std::array<float, 4>> chain;
        for (const auto& l : s.lines)
            if (l.colour == chainColour(1)) {
                EXPECT_EQ(4 * size / 533, l.width);
                chain.push_back({l.x1, l.y1, l.x2, l.y2});
            }
        std::sort(chain.begin(), chain.end(),
                  [](const auto& a, const auto& b) { return a[1] < b[1]; });
        const std::vector<std::array<float, 4>> expected = {
            {0, 0, 0, 2}, {0, 2, 0, 4}, {0, 4, 0, 6}};
        EXPECT_EQ(expected, chain) << size;
    }
    // Off again: the picture is the one before, pixel for pixel.
    w.viewer.setForceChains(false);
    EXPECT_TRUE(samePicture(off, w.viewer.pictureImage()));
}

TEST(ForceChains, TheKeyNamesTheChainsAndTheirParameters)
{
    WorkedExampleViewer w;
    w.viewer.setForceKey(true);
    w.viewer.setForceChains(true);
    RecordingSurface s;
    w.viewer.drawPicture(s);
    std::vector<std::string> texts;
    for (const auto& t : s.texts)
        texts.push_back(t.text);
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), msg::keyChains(1)));
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), "k_s=1 alpha=45 m=3"));
    // The log says once which parameters the measures use.
    const auto logged =
        std::count_if(w.host.messages.begin(), w.host.messages.end(), [](const auto& m) {
            return m.second == msg::measureParameters("k=2 k_s=1 alpha=45 m=3");
        });
    EXPECT_EQ(1, logged);
    w.viewer.setForceChains(false);
    w.viewer.setForceChains(true);
    EXPECT_EQ(logged,
              std::count_if(w.host.messages.begin(), w.host.messages.end(), [](const auto& m) {
                  return m.second.rfind(msg::measureParameters(""), 0) == 0;
              }));
}

// --force-chains draws the chains into the frames; without it, the frames
// are those of today.
TEST(ForceChains, BatchFramesCarryTheChainsOnlyWhenAsked)
{
    TempDir dir;
    const std::string run = dir.write("out-we.dat", readText(WorkedExample));
    dir.write("cnt-we.dat", readText(GRANOSCOPE_SOURCE_DIR "/tests/data/measures/cnt-we.dat"));
    dir.write("cn2-we.dat", readText(GRANOSCOPE_SOURCE_DIR "/tests/data/measures/cn2-we.dat"));
    for (const bool on : {false, true}) {
        std::vector<std::string> args = {"--contacts", "lines", "--first",  "--format",
                                         "png",        "--out", dir.path(), run};
        if (on)
            args.insert(args.begin(), "--force-chains");
        const CommandResult r = testing::run(args);
        ASSERT_EQ(0, r.status) << r.err;
        const QImage frame(QString::fromStdString(dir.file("temp1001.png")));
        ASSERT_FALSE(frame.isNull());
        EXPECT_EQ(on, pixelsOf(frame, chainColour(1)) > 100) << on;
    }
}

// View > "Colour grains by": "chain" fills the column in the first chain
// colour and the side disc in grey; "contacts" spans viridis from the side
// disc's 1 contact to the 3 of (0,2); "none" gives back today's picture.
TEST(GrainColouring, FillsTheGrainsByTheirValues)
{
    WorkedExampleViewer w;
    const QImage plain = w.viewer.pictureImage();
    w.viewer.colourByChain();
    const QImage chains = w.viewer.pictureImage();
    EXPECT_GT(pixelsOf(chains, chainColour(1)), 1000);
    EXPECT_GT(pixelsOf(chains, RGB(225, 225, 225)), 300);
    w.viewer.colourByContacts();
    const QImage contacts = w.viewer.pictureImage();
    EXPECT_GT(pixelsOf(contacts, RGB(68, 1, 84)), 300) << "viridis at 0: the side disc";
    EXPECT_GT(pixelsOf(contacts, RGB(253, 231, 37)), 300) << "viridis at 1: (0,2)";
    w.viewer.colourByNone();
    EXPECT_TRUE(samePicture(plain, w.viewer.pictureImage()));
    // Without contacts read, the measures' choices leave the fill as it is.
    w.viewer.option1Click();
    const QImage noContacts = w.viewer.pictureImage();
    w.viewer.colourByStress();
    EXPECT_TRUE(samePicture(noContacts, w.viewer.pictureImage()));
}

// The palette's seventh colour is black, which the fill table would take for
// "the fill as without colouring": the grains of the bundled example's
// seventh chain at its last step are filled black all the same.
TEST(GrainColouring, TheSeventhChainFillsItsGrainsBlack)
{
    ViewerHarness h;
    h.openOutput(std::string(GRANOSCOPE_SOURCE_DIR) + "/examples/out-ex.dat");
    h.viewer.option2Click();
    h.viewer.lastStep();
    ASSERT_GE(h.viewer.stepMeasures()->chains, 7);
    EXPECT_EQ(RGB(0, 0, 0), chainColour(7));
    h.viewer.colourByChain();
    const QImage chains = h.viewer.pictureImage();
    // Black (0,0,1) only where a grain is filled, not in the chains' lines (0,0,0).
    EXPECT_GT(pixelsOf(chains, RGB(0, 0, 1)), 100);
}

// Animation > "Measure parameters...": four prompts with the values as
// they stand; a value out of range is said in the log and changes nothing.
TEST(MeasureParameters, AskedOneByOneAndCheckedWhole)
{
    WorkedExampleViewer w;
    for (const char* a : {"3", "0.5", "30", "4"})
        w.host.answer(a);
    w.viewer.askMeasureParameters();
    MeasureParameters p = w.viewer.measureParameters();
    EXPECT_EQ(3, p.k);
    EXPECT_EQ(0.5, p.ks);
    EXPECT_EQ(30, p.alpha);
    EXPECT_EQ(4, p.m);
    EXPECT_EQ(msg::measureParameters("k=3 k_s=0.5 alpha=30 m=4"), w.host.messages.back().second);
    for (const char* a : {"2", "1", "95"})
        w.host.answer(a);
    w.viewer.askMeasureParameters();
    EXPECT_EQ(msg::measureParameterRefused("95", "alpha must be above 0 and at most 90 (found 95)"),
              w.host.messages.back().second);
    p = w.viewer.measureParameters();
    EXPECT_EQ(3, p.k) << "a refused answer keeps them all";
    EXPECT_EQ(30, p.alpha);
    w.host.answer("");
    w.viewer.askMeasureParameters();
    EXPECT_EQ(3, w.viewer.measureParameters().k) << "a cancel keeps them all";
    w.host.answer("2.5");
    w.viewer.askMeasureParameters();
    EXPECT_EQ(msg::measureParameterRefused("2.5", "not a whole number"),
              w.host.messages.back().second);
}

} // namespace
} // namespace granoscope::testing
