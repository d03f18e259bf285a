// SPDX-License-Identifier: MIT
// The force key: which widths and colours it lists (from the force-line rule),
// where and how it is drawn, and that the picture is untouched without it.

#include "cli/render_options.h"
#include "contacts/force_key.h"
#include "render/recording_surface.h"
#include "render/vector_surface.h"
#include "render_command_support.h"
#include "viewer/messages.h"
#include "viewer_test_support.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace granoscope::testing {
namespace {

using Kind = ForceKeyEntry::Kind;

TEST(ForceKeyEntries, ListTheForcesAtWhichTheRuleWidensTheLines)
{
    const Rgb red = QBColor(12);
    struct Case {
        const char* name;
        double avfn0, avfn;
        float ratio;
        std::vector<double> forces;
        std::vector<int> widths;
        std::vector<Kind> kinds;
    };
    const Kind A = Kind::AtLeast;
    const Case cases[] = {
        {"step 1's mean 10", 10, 3, 1.0f, {10, 20, 40, 80}, {1, 2, 4, 8}, {A, A, A, A}},
        {"ratio 2 halves the forces", 10, 3, 2.0f, {5, 10, 20, 40}, {1, 2, 4, 8}, {A, A, A, A}},
        {"ratio 0.5 doubles them", 2.5, 3, 0.5f, {5, 10, 20, 40}, {1, 2, 4, 8}, {A, A, A, A}},
        // Before step 1's mean is known: 2 pixels above ratio times the step's mean.
        {"no mean of step 1", 0, 6, 1.0f, {6, 6}, {2, 1}, {Kind::Above, Kind::AtMost}},
        {"no mean, ratio 1.5", 0, 6, 1.5f, {9, 9}, {2, 1}, {Kind::Above, Kind::AtMost}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ContactState contacts;
        contacts.avfn0 = c.avfn0;
        contacts.avfn = c.avfn;
        contacts.ratio = c.ratio;
        const std::vector<ForceKeyEntry> entries = forceKeyEntries(contacts);
        ASSERT_EQ(entries.size(), c.forces.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_NEAR(entries[i].force, c.forces[i], 1e-9) << i;
            EXPECT_EQ(entries[i].style.width, c.widths[i]) << i;
            EXPECT_EQ(entries[i].style.colour, red) << i;
            EXPECT_EQ(entries[i].kind, c.kinds[i]) << i;
            // A contact of the listed force is drawn as the key shows it.
            const ForceLineStyle drawn = forceLineStyle(entries[i].force, c.avfn, c.avfn0, c.ratio);
            EXPECT_EQ(drawn.width, entries[i].style.width) << i;
            EXPECT_EQ(drawn.colour, entries[i].style.colour) << i;
        }
    }
    ContactState none; // no step read: nothing to scale by
    none.avfn = std::nan("");
    EXPECT_TRUE(forceKeyEntries(none).empty());
}

// Where the key's parts land, in the pixels of the 533-pixel picture.
struct KeyPixels {
    double scale;
    ViewWindow w;
    int size;
    double px(float x) const { return (x - w.left) / w.width * size / scale; }
    double py(float y) const { return (y - w.top) / w.height * size / scale; }
};

TEST(ForceKey, DrawsABoxWithItsLinesAtTheCornerScaledWithThePicture)
{
    using L = ForceKeyLayout;
    const std::vector<ForceKeyLine> lines = {
        {"step 7", std::nullopt},
        {">= 2.5", ForceLineStyle{1, QBColor(12)}},
        {"tensile", ForceLineStyle{3, QBColor(9)}},
    };
    struct Case {
        int size;
        ViewWindow window;
    };
    // The window's own picture, and one twice as large with a model window whose y grows upwards.
    for (const Case& c : {Case{533, {0, 0, 533, 533}}, Case{1066, {10, 20, 100, -50}}}) {
        SCOPED_TRACE(c.size);
        RecordingSurface s(c.size, c.size);
        s.setWindow(c.window);
        s.setForeColor(QBColor(4));
        s.setDrawWidth(5);
        drawForceKey(s, lines);
        const KeyPixels at{c.size / 533.0, c.window, c.size};

        ASSERT_EQ(s.boxes.size(), 1u);
        const auto& box = s.boxes[0];
        EXPECT_EQ(box.colour, QBColor(15));
        const double bottom = L::Margin + 2 * L::Padding + 3 * L::LineHeight;
        EXPECT_NEAR(at.px(box.x1), L::Margin, 1e-3);
        EXPECT_NEAR(at.py(box.y1), L::Margin, 1e-3);
        EXPECT_NEAR(at.px(box.x2), L::Margin + L::Width, 1e-3);
        EXPECT_NEAR(at.py(box.y2), bottom, 1e-3);

        // The frame (4 black 1-pixel lines), then one sample line per sampled text.
        ASSERT_EQ(s.lines.size(), 6u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(s.lines[i].colour, QBColor(0));
            EXPECT_EQ(s.lines[i].width, 1);
        }
        for (int k = 0; k < 2; ++k) {
            const auto& sample = s.lines[4 + k];
            EXPECT_EQ(sample.width, lines[1 + k].sample->width);
            EXPECT_EQ(sample.colour, lines[1 + k].sample->colour);
            const double middle = L::Margin + L::Padding + (1 + k + 0.5) * L::LineHeight;
            EXPECT_NEAR(at.py(sample.y1), middle, 1e-3);
            EXPECT_NEAR(at.py(sample.y2), middle, 1e-3);
            EXPECT_NEAR(at.px(sample.x2) - at.px(sample.x1), L::Sample, 1e-3);
        }
        ASSERT_EQ(s.texts.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(s.texts[k].text, lines[k].text);
            EXPECT_EQ(s.texts[k].colour, QBColor(0));
            EXPECT_EQ(s.texts[k].fontSize, L::FontPoints);
            EXPECT_NEAR(at.py(s.texts[k].y), L::Margin + L::Padding + k * L::LineHeight + 1, 1e-3);
        }
        // Texts after a sample stand to its right.
        EXPECT_NEAR(at.px(s.texts[0].x), L::Margin + L::Padding, 1e-3);
        EXPECT_NEAR(at.px(s.texts[1].x), L::Margin + L::Padding + L::TextAfter, 1e-3);
        // The scene's pen is left as it was.
        EXPECT_EQ(s.foreColor(), QBColor(4));
        EXPECT_EQ(s.drawWidth(), 5);
    }
}

TEST(ForceKey, NoLinesDrawNothing)
{
    RecordingSurface s;
    drawForceKey(s, {});
    EXPECT_TRUE(s.boxes.empty());
    EXPECT_TRUE(s.lines.empty());
    EXPECT_TRUE(s.texts.empty());
}

// The two-step run with force lines: step 1's forces are 4, 1 and 2.5, so
// avfn0 is 2.5 and lines widen at 2.5, 5, 10 and 20.
struct KeyHarness : ViewerHarness {
    KeyHarness()
    {
        openTwoStepRun();
        viewer.option2Click();
    }
};

TEST(ViewerForceKey, OffByDefaultAndOffAgainLeavesThePictureAsItWas)
{
    KeyHarness h;
    EXPECT_FALSE(h.viewer.controls().mForceKey);
    const QImage without = h.viewer.pictureImage();
    const long long draws = h.viewer.drawCount();

    h.viewer.toggleForceKey();
    EXPECT_TRUE(h.viewer.controls().mForceKey);
    EXPECT_EQ(h.viewer.drawCount(), draws + 1); // the picture is redrawn at once
    const QImage with = h.viewer.pictureImage();
    ASSERT_FALSE(samePicture(with, without));
    // Only the key's corner changed.
    const int right = static_cast<int>(ForceKeyLayout::Margin + ForceKeyLayout::Width) + 1;
    int changedOutside = 0, changedInside = 0;
    for (int y = 0; y < with.height(); ++y)
        for (int x = 0; x < with.width(); ++x)
            if (with.pixel(x, y) != without.pixel(x, y))
                ++((x <= right && y <= 200) ? changedInside : changedOutside);
    EXPECT_EQ(changedOutside, 0);
    EXPECT_GT(changedInside, 500);

    h.viewer.toggleForceKey();
    EXPECT_FALSE(h.viewer.controls().mForceKey);
    EXPECT_TRUE(samePicture(h.viewer.pictureImage(), without));
}

TEST(ViewerForceKey, ListsTheStepAndTheWidthsTheForceLinesAreDrawnWith)
{
    KeyHarness h;
    h.viewer.setForceKey(true);
    RecordingSurface s;
    h.viewer.drawPicture(s);
    std::vector<std::string> texts;
    for (const auto& t : s.texts)
        texts.push_back(t.text);
    EXPECT_EQ(texts, (std::vector<std::string>{
                         msg::keyStep(1), std::string(msg::KeyHeading), msg::keyAtLeast("2.5"),
                         msg::keyAtLeast("5"), msg::keyAtLeast("10"), msg::keyAtLeast("20"),
                         std::string(msg::KeyCompressive), std::string(msg::KeyTensile)}));
    // The key's sample lines are the last six drawn.
    ASSERT_GE(s.lines.size(), 6u);
    const std::vector<std::pair<int, Rgb>> samples = {
        {1, QBColor(12)}, {2, QBColor(12)}, {4, QBColor(12)},
        {8, QBColor(12)}, {2, QBColor(12)}, {2, QBColor(9)},
    };
    for (std::size_t k = 0; k < samples.size(); ++k) {
        const auto& line = s.lines[s.lines.size() - samples.size() + k];
        EXPECT_EQ(line.width, samples[k].first) << k;
        EXPECT_EQ(line.colour, samples[k].second) << k;
    }

    // The next step's number; without force lines, only the step.
    h.viewer.stepByStep();
    RecordingSurface next;
    h.viewer.drawPicture(next);
    ASSERT_FALSE(next.texts.empty());
    EXPECT_EQ(next.texts[0].text, msg::keyStep(2));
    h.viewer.option1Click();
    RecordingSurface plain;
    h.viewer.drawPicture(plain);
    ASSERT_EQ(plain.texts.size(), 1u);
    EXPECT_EQ(plain.texts[0].text, msg::keyStep(2));
}

// On a vector picture twice the window's size the key is a filled box with
// its texts, at twice the place; the rest of the picture is untouched.
TEST(ViewerForceKey, VectorPicturesCarryTheKeyAtTheirScale)
{
    KeyHarness h;
    VectorSurface without(1066, 2.0);
    h.viewer.drawPicture(without);
    h.viewer.setForceKey(true);
    VectorSurface with(1066, 2.0);
    h.viewer.drawPicture(with);
    const QImage a = without.toImage(false), b = with.toImage(false);
    const double right = 2 * (ForceKeyLayout::Margin + ForceKeyLayout::Width) + 2;
    const double bottom = 2 * (ForceKeyLayout::Margin + 2 * ForceKeyLayout::Padding +
                               8 * ForceKeyLayout::LineHeight) +
                          2;
    int outside = 0, inside = 0, white = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const bool in = x <= right && y <= bottom;
            if (a.pixel(x, y) != b.pixel(x, y))
                ++(in ? inside : outside);
            if (in && x > 14 && y > 14 && x < right - 4 && y < bottom - 4 &&
                qRgb(255, 255, 255) == b.pixel(x, y))
                ++white;
        }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(inside, 2000);
    // Most of the box is its white ground; the rest is text and sample lines.
    EXPECT_GT(white, 0.6 * (right - 18) * (bottom - 18));
}

TEST(ViewerForceKey, AnInputFilesPictureHasNoStepAndSoNoKey)
{
    ViewerHarness h;
    h.viewer.setForceKey(true);
    h.openInput(h.dir.write("input.dat", inputExample()));
    RecordingSurface s;
    h.viewer.drawPicture(s);
    EXPECT_TRUE(s.texts.empty());
    EXPECT_TRUE(s.boxes.empty());
}

TEST(RenderLegend, IsOffByDefaultAndPutsTheKeyIntoTheFrames)
{
    EXPECT_FALSE(parseRenderArgs({"o.dat"}).options.legend);
    const ParseResult parsed = parseRenderArgs({"--legend", "o.dat"});
    ASSERT_EQ(parsed.action, ParseResult::Action::Run);
    EXPECT_TRUE(parsed.options.legend);

    TempDir dir;
    dir.write("cont.dat", twoStepCont());
    dir.write("cont2.dat", twoStepCont2());
    const std::string output = dir.write("output.dat", twoStepOutput());
    ASSERT_EQ(run({"--first", "--contacts", "lines", "--out", dir.file("plain"), output}).status,
              0);
    ASSERT_EQ(run({"--first", "--contacts", "lines", "--legend", "--out", dir.file("key"), output})
                  .status,
              0);
    const QImage plain(QString::fromStdString(dir.file("plain/temp1001.bmp")));
    const QImage key(QString::fromStdString(dir.file("key/temp1001.bmp")));

    KeyHarness h;
    const QImage window = h.viewer.pictureImage();
    h.viewer.setForceKey(true);
    EXPECT_TRUE(samePicture(plain, window));
    EXPECT_TRUE(samePicture(key, h.viewer.pictureImage()));
    EXPECT_FALSE(samePicture(key, plain));
}

} // namespace
} // namespace granoscope::testing
