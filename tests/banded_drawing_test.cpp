// SPDX-License-Identifier: MIT
// One frame drawn by several threads, each a band of the picture's rows:
// the large demo step (49,999 elements, about 40,000 contacts) drawn with
// 1, 2, 3 and 8 threads under a table of views must give the one-thread
// picture byte for byte, with the same line ends, pen and reference angles.

#include "contacts/contact_reader.h"
#include "contacts/contact_state.h"
#include "contacts/force_lines.h"
#include "io/processors.h"
#include "model/model_readers.h"
#include "model/particle_model.h"
#include "render/image_surface.h"
#include "render/scene_renderer.h"
#include "render/view_math.h"

#include "dem_sim.h"

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ostream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace granoscope {
namespace {

struct LargeStep {
    ParticleModel model;
    ContactState contacts;
};

// Step 1 of `granoscope-demo-sim --large`, read with the viewer's readers.
const LargeStep& largeStep()
{
    static const std::unique_ptr<LargeStep> step = [] {
        auto s = std::make_unique<LargeStep>();
        QTemporaryDir dir;
        demosim::DemoSimOptions o;
        o.outDir = dir.path().toStdString();
        o.large = true;
        o.savedSteps = 2;
        o.name = "big";
        const demosim::DemoSimSummary sum = demosim::runDemoSim(o);
        auto in = NumberStream::openFile(sum.inputFile.string());
        auto out = NumberStream::openFile(sum.outputFile.string());
        auto steps = NumberStream::openFile(sum.contactStepFile.string());
        auto records = NumberStream::openFile(sum.contactFile.string());
        if (!in || !out || !steps || !records)
            return s;
        readInputFile(*in, s->model, [](const std::string&) {});
        readOutputHeader(*out, s->model);
        readStepRecord(*out, s->model, StepReadMode::Full);
        if (readContactStep(*steps, *records, s->model.istep, s->contacts, s->model) !=
            ContactStepResult::Read)
            return s;
        s->contacts.ratio = 1.0f;
        s->contacts.avfn0 = s->contacts.avfn;
        return s;
    }();
    return *step;
}

// 2,400 rods of two discs apart, turned along and across the first direction
// of their outlines by turns, then 400 single discs:
// a rod's centre lies outside both its discs, so the directions that miss
// both take the crossings before them, of the grain before where the first
// direction misses.
const LargeStep& rodsStep()
{
    static const std::unique_ptr<LargeStep> step = [] {
        auto s = std::make_unique<LargeStep>();
        ParticleModel& m = s->model;
        // Rows three apart, so that a grain wholly outside a band comes just
        // before one inside it.
        constexpr int Cols = 60, Rows = 40, Height = 3 * Rows + 3;
        int e = 0, g = 0;
        const auto disc = [&](double x, double y, double r, double a) {
            ++e;
            m.xe[e] = x;
            m.ye[e] = y;
            m.rad[e] = r;
            m.ang[e] = a;
            m.angref[e] = 0;
            m.ndiv[e] = 20;
        };
        for (int i = 0; i < Cols * Rows; ++i) {
            // Along the first and last directions (18 and 342 degrees for 20
            // divisions), or across them.
            const int k = i % Rows;
            const double turn = (k % 2 ? 1.73 : 0.0) + 0.05 * std::sin(1.3 * i);
            // Up each column in turn: every grain a row above the one before.
            const double cx = i / Rows + 0.5, cy = 3.0 * (i % Rows) + 1.5;
            // Long rods along, short ones across: what one hands on is not
            // what another would have.
            const double half = k % 2 ? 0.2 : 0.4, r = k % 2 ? 0.05 : 0.2;
            const double dx = half * std::cos(turn), dy = half * std::sin(turn);
            m.nelg[++g] = 2;
            m.ielong[g] = 0;
            disc(cx - dx, cy - dy, r, turn);
            disc(cx + dx, cy + dy, r * 0.9, -turn);
        }
        for (int i = 0; i < 400; ++i) {
            m.nelg[++g] = 1;
            m.ielong[g] = 0;
            disc(0.25 + 3.0 * (i % 20), 3.0 * Rows + 0.5 + 0.1 * (i / 20), 0.05, 0.1 * i);
        }
        m.ng1 = m.ngrain = g;
        m.ng2 = m.ng3 = 0;
        m.nel1 = m.nelem = e;
        m.nel2 = m.nel3 = 0;
        m.setContainer(0, Cols, 0, Height);
        m.xmin = m.ymin = 0;
        m.xmax = Cols;
        m.ymax = Height;
        m.avrad = 0.16;
        return s;
    }();
    return *step;
}

struct Frame {
    QImage image;
    DrawPoints ends;
    std::vector<double> angref;
    int drawWidth = 0;
};

struct View {
    const char* name;
    int size = 533;
    int zooms = 0;     // zoom-ins about the view's centre
    bool lines = true; // the force network over the scene
    std::function<void(SceneOptions&, const LargeStep&)> options;
    const LargeStep& (*source)() = largeStep;
};

void PrintTo(const View& v, std::ostream* os)
{
    *os << v.name;
}

SceneOptions combined(bool fill)
{
    SceneOptions o;
    o.combined = true;
    o.normal = false;
    o.icolor = fill ? 1 : 0;
    return o;
}

// `threads` 1: the scene and the force lines drawn one after the other by
// the one-thread functions; more: drawSceneAndForceLines on that many.
Frame draw(const View& v, int threads)
{
    const LargeStep& step = v.source();
    ParticleModel m = step.model; // the drawing turns the reference angles
    const ContactState* c = v.lines ? &step.contacts : nullptr;
    SceneOptions o = combined(true);
    v.options(o, step);
    o.sw0 = o.sh0 = v.size;
    o.drawThreads = threads;
    ImageSurface s(v.size, v.size, v.size / 533.0);
    const FitResult f = fitView(m.xmin, m.xmax, m.ymin, m.ymax, v.size, v.size, 0.05);
    ViewWindow w = f.window;
    for (int k = 0; k < v.zooms; ++k)
        w = zoomIn(w, 0.5);
    s.setBackColor(QBColor(15));
    s.setForeColor(QBColor(0));
    s.setDrawWidth(1);
    s.setWindow(w);
    DrawPoints p{1, 2, 3, 4};
    if (threads == 1) {
        drawScene(s, m, o, p);
        if (c)
            drawForceLines(s, *c, m.avrad, p);
    } else {
        drawSceneAndForceLines(s, m, o, c, m.avrad, p);
    }
    Frame frame{s.snapshot(), p, {}, s.drawWidth()};
    frame.angref.assign(m.angref.begin(), m.angref.begin() + m.nelem + 1);
    return frame;
}

const std::vector<View>& views()
{
    static const std::vector<View> all = {
        {"CombinedFilledWithLines", 533, 0, true, [](SceneOptions&, const LargeStep&) {}},
        {"CombinedFilledWithoutLines", 533, 0, false, [](SceneOptions&, const LargeStep&) {}},
        {"OutlinesOnlyWithLines", 533, 0, true,
         [](SceneOptions& o, const LargeStep&) { o.icolor = 0; }},
        // Grains tens of pixels wide: fills reach over the bands' borders,
        // numbers and bars lie across them.
        {"ZoomedCirclesBarsNumbersFilled", 533, 4, true,
         [](SceneOptions& o, const LargeStep&) {
             o.normal = true;
             o.bar = true;
             o.elementNumbers = true;
             o.grainNumbers = true;
         }},
        {"ZoomedPeriodicExceptionsColoursSelect", 533, 3, true,
         [](SceneOptions& o, const LargeStep& s) {
             o.iperi = 1;
             o.widpbx = static_cast<float>((s.model.xmax - s.model.xmin) / 3);
             o.igexc = {3, 50, 400, 4000};
             static std::vector<Rgb> fill;
             fill.assign(static_cast<std::size_t>(s.model.ngrain) + 1, 0);
             for (std::size_t g = 0; g < fill.size(); g += 3)
                 fill[g] = RGB(40 + static_cast<int>(g % 200), 200, 90);
             o.grainFill = &fill;
             o.grainSelect = true;
             o.isel = &s.contacts.isel;
         }},
        // Wide pens: every line at least two pixels, stamped or painted.
        {"TwiceTheWindowsSizeWithLines", 1066, 1, true, [](SceneOptions&, const LargeStep&) {}},
        {"OutlinesOnlyNormalNumbersAtTwiceTheSize", 1066, 2, false,
         [](SceneOptions& o, const LargeStep&) {
             o.icolor = 0;
             o.normal = true;
             o.grainNumbers = true;
         }},
        {"RodsOutlinedAndFilled", 533, 0, false, [](SceneOptions&, const LargeStep&) {}, rodsStep},
        {"RodsZoomedAsCirclesAndOutlines", 533, 2, false,
         [](SceneOptions& o, const LargeStep&) { o.normal = true; }, rodsStep},
    };
    return all;
}

class BandedDrawing : public ::testing::TestWithParam<View> {};

TEST_P(BandedDrawing, GivesTheOneThreadPictureForAnyNumberOfThreads)
{
    const View& v = GetParam();
    if (v.source == largeStep) {
        ASSERT_GT(largeStep().model.nelem, 40000) << "the large demo step was not read";
        ASSERT_GT(largeStep().contacts.ncont, 30000);
    }
    const Frame one = draw(v, 1);
    for (const int threads : {2, 3, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const Frame many = draw(v, threads);
        ASSERT_EQ(many.image.sizeInBytes(), one.image.sizeInBytes());
        int differing = 0;
        for (int y = 0; y < one.image.height(); ++y)
            differing += std::memcmp(one.image.constScanLine(y), many.image.constScanLine(y),
                                     static_cast<std::size_t>(one.image.bytesPerLine())) != 0;
        EXPECT_EQ(differing, 0) << "rows differing from the one-thread picture";
        EXPECT_EQ(many.ends.xp1, one.ends.xp1);
        EXPECT_EQ(many.ends.yp1, one.ends.yp1);
        EXPECT_EQ(many.ends.xp2, one.ends.xp2);
        EXPECT_EQ(many.ends.yp2, one.ends.yp2);
        EXPECT_EQ(many.drawWidth, one.drawWidth);
        EXPECT_TRUE(many.angref == one.angref) << "reference angles turned differently";
    }
}

INSTANTIATE_TEST_SUITE_P(LargeDemoStep, BandedDrawing, ::testing::ValuesIn(views()),
                         [](const ::testing::TestParamInfo<View>& i) { return i.param.name; });

// The thread count: what was asked for, fewer where each band would be too
// thin, one for a frame too small to share; 0 chooses bands for large frames
// only, as many as the processors.
TEST(BandedDrawing, ThreadsForAFrame)
{
    struct Case {
        int asked, elements, contacts, rows, expected;
    };
    const int processors = std::min(usableProcessors(), 533 / 16);
    const Case cases[] = {
        {8, 50000, 40000, 533, 8},
        {3, 50000, 0, 533, 3},
        {8, 100, 100, 533, 1},
        {8, 2000, 2000, 533, 8},
        {8, 1999, 2000, 533, 1},
        {64, 50000, 0, 533, 33},
        {100, 1000000, 0, 4000, 64},
        {2, 50000, 0, 20, 1},
        {1, 50000, 40000, 533, 1},
        {0, 50000, 40000, 533, 1},
        {0, 100000, 99999, 533, 1},
        {0, 100000, 100000, 533, processors},
        {0, 1000000, 2000000, 533, processors},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frameDrawThreads(c.asked, c.elements, c.contacts, c.rows), c.expected)
            << c.asked << " asked, " << c.elements << " elements, " << c.contacts << " contacts, "
            << c.rows << " rows";
}

} // namespace
} // namespace granoscope
