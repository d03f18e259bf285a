// SPDX-License-Identifier: MIT
// Reading the next step while a tick draws changes nothing the viewer shows:
// the same scripts of presses and ticks, played once with read-ahead and once
// without, leave the same message box, step label, playback state, picture,
// beeps and statistics rows after every action. The scripts cover reading
// errors in the middle of a run (output and contact files), the mismatch
// fallback, Reset, contact options, jumps, "step by step", skipped steps and
// a run that grows after its end was met.

#include "analysis/measure_csv.h"
#include "analysis/measures.h"
#include "viewer_test_support.h"

#include <functional>
#include <ostream>

namespace granoscope::testing {
namespace {

// The example packing's run of `steps` steps with contact files whose
// `badContactStep`-th record line is cut (0: none) and whose `mismatchStep`-th
// step line names another step (0: none).
struct RunFiles {
    int steps = 6;
    bool cutLastRecord = false; // the output's last record loses its last element line
    int badContactStep = 0;
    int mismatchStep = 0;
};

void writeRun(const TempDir& dir, const RunFiles& r)
{
    dir.write("output.dat", stepOutput(StepFileOptions{r.steps, 1, r.cutLastRecord}));
    std::string cont2, cont;
    for (int s = 1; s <= r.steps; ++s) {
        cont2 += std::to_string(s == r.mismatchStep ? s + 7 : s) + " 1 1\n";
        cont += "1 2 2.5 2.0 0.0 -" + std::to_string(s) + " 0\n";
        cont += s == r.badContactStep ? std::string("2 3 4.2 3.5 0.9 x 0\n")
                                      : "2 3 4.2 3.5 0.9 -" + std::to_string(2 * s) + " 0\n";
    }
    dir.write("cont2.dat", cont2);
    dir.write("cont.dat", cont);
}

using Action = std::function<void(ViewerHarness&)>;
using Texts = std::vector<std::string>;

struct Script {
    const char* name;
    RunFiles files;
    std::vector<std::pair<const char*, Action>> actions;
};

const Action Start = [](ViewerHarness& h) { h.viewer.start(); };
const Action Tick = [](ViewerHarness& h) { h.viewer.tick(); };
const Action Lines = [](ViewerHarness& h) { h.viewer.option2Click(); };
const Action Select = [](ViewerHarness& h) { h.viewer.option3Click(); };
const Action NoContacts = [](ViewerHarness& h) { h.viewer.option1Click(); };
const Action Reset = [](ViewerHarness& h) { h.viewer.reset(); };
const Action Step = [](ViewerHarness& h) { h.viewer.stepByStep(); };
const Action Stop = [](ViewerHarness& h) { h.viewer.stop(); };
const Action Zoom = [](ViewerHarness& h) { h.viewer.zoomIn(); };
const Action First = [](ViewerHarness& h) { h.viewer.firstStep(); };
const Action Back = [](ViewerHarness& h) { h.viewer.stepBack(); };
const Action SkipUp = [](ViewerHarness& h) { h.viewer.nskipUp(); };
const Action GoTo4 = [](ViewerHarness& h) {
    h.host.answer("4");
    h.viewer.goToStep();
};
const Action Grow = [](ViewerHarness& h) {
    h.dir.append("output.dat", stepRecord(7, 2.0, 0.0, 4.7, 5.0, 0.0));
    h.dir.append("cont2.dat", "7 1 0\n");
    h.dir.append("cont.dat", "1 2 2.5 2.0 0.0 -7 0\n");
};

void PrintTo(const Script& s, std::ostream* os)
{
    *os << s.name;
}

std::vector<Script> scripts()
{
    return {
        {"error in the output file mid-run",
         {5, true},
         {{"lines", Lines},
          {"start", Start},
          {"tick", Tick},
          {"tick", Tick},
          {"tick", Tick},
          {"tick", Tick},
          {"tick", Tick},
          {"reset", Reset},
          {"tick", Tick}}},
        {"error in the output file, no contacts",
         {4, true},
         {{"start", Start}, {"tick", Tick}, {"tick", Tick}, {"tick", Tick}, {"tick", Tick}}},
        {"error in a contact record mid-run",
         {6, false, 4},
         {{"select", Select},
          {"start", Start},
          {"tick", Tick},
          {"tick", Tick},
          {"tick", Tick},
          {"tick", Tick},
          {"start", Start},
          {"tick", Tick}}},
        {"contact step mismatch mid-run",
         {6, false, 0, 3},
         {{"lines", Lines},
          {"start", Start},
          {"tick", Tick},
          {"tick", Tick},
          {"tick", Tick},
          {"tick", Tick},
          {"tick", Tick}}},
        {"reset and contact options during playback",
         {6},
         {{"lines", Lines},
          {"start", Start},
          {"tick", Tick},
          {"tick", Tick},
          {"reset", Reset},
          {"tick", Tick},
          {"no contacts", NoContacts},
          {"tick", Tick},
          {"select", Select},
          {"tick", Tick},
          {"tick", Tick},
          {"lines", Lines},
          {"tick", Tick}}},
        {"jumps during playback",
         {6},
         {{"lines", Lines},
          {"start", Start},
          {"tick", Tick},
          {"tick", Tick},
          {"tick", Tick},
          {"first step", First},
          {"tick", Tick},
          {"go to 4", GoTo4},
          {"tick", Tick},
          {"step back", Back},
          {"tick", Tick},
          {"tick", Tick}}},
        {"step by step, zoom and stop during playback",
         {6},
         {{"select", Select},
          {"start", Start},
          {"tick", Tick},
          {"step", Step},
          {"tick", Tick},
          {"zoom", Zoom},
          {"tick", Tick},
          {"stop", Stop},
          {"step", Step},
          {"start", Start},
          {"tick", Tick},
          {"tick", Tick}}},
        {"skipped steps",
         {6},
         {{"lines", Lines},
          {"skip up", SkipUp},
          {"start", Start},
          {"tick", Tick},
          {"tick", Tick},
          {"tick", Tick}}},
        {"a run that grows after its end",
         {6},
         {{"lines", Lines},
          {"start", Start},
          {"tick", Tick},
          {"tick", Tick},
          {"tick", Tick},
          {"tick", Tick},
          {"tick", Tick},
          {"tick", Tick},
          {"grow", Grow},
          {"start", Start},
          {"tick", Tick},
          {"tick", Tick}}},
    };
}

struct Observed {
    std::string text1, label3;
    int ianim = 0, beeps = 0, contactOption = 0;
    std::int32_t istep = 0;
    std::vector<std::int32_t> statisticsSteps;
    QImage picture;
};

Observed observe(const ViewerHarness& h)
{
    Observed o;
    o.text1 = h.viewer.controls().Text1;
    o.label3 = h.viewer.controls().Label3;
    o.ianim = h.viewer.playback().ianim;
    o.beeps = h.host.beeps;
    o.contactOption = h.viewer.controls().contactOption;
    o.istep = h.viewer.model().istep;
    for (const StepStatistics& s : h.host.statistics)
        o.statisticsSteps.push_back(s.istep);
    o.picture = h.viewer.pictureImage();
    return o;
}

class ViewerReadAhead : public ::testing::TestWithParam<Script> {};

TEST_P(ViewerReadAhead, ShowsAndLogsWhatReadingAtEachTickShows)
{
    const Script& script = GetParam();
    ViewerHarness with, without;
    without.viewer.setReadAhead(false);
    for (ViewerHarness* h : {&with, &without}) {
        writeRun(h->dir, script.files);
        h->openOutput(h->dir.file("output.dat"));
    }
    int n = 0;
    for (const auto& [what, act] : script.actions) {
        SCOPED_TRACE(std::to_string(++n) + ": " + what);
        act(with);
        act(without);
        const Observed a = observe(with), b = observe(without);
        ASSERT_EQ(a.text1, b.text1);
        EXPECT_EQ(a.label3, b.label3);
        EXPECT_EQ(a.istep, b.istep);
        EXPECT_EQ(a.ianim, b.ianim);
        EXPECT_EQ(a.beeps, b.beeps);
        EXPECT_EQ(a.contactOption, b.contactOption);
        EXPECT_EQ(a.statisticsSteps, b.statisticsSteps);
        EXPECT_TRUE(samePicture(a.picture, b.picture));
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, ViewerReadAhead, ::testing::ValuesIn(scripts()),
                         [](const ::testing::TestParamInfo<Script>& info) {
                             std::string name;
                             for (const char c : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// The steps themselves, not only agreement: a reading error in the middle of
// the run names the step before it, at the tick that reads it; Reset, a
// contact option and a jump during playback go on from the step they show.
TEST(ViewerReadAheadSteps, ErrorResetOptionAndJumpShowTheRightStep)
{
    ViewerHarness h;
    writeRun(h.dir, RunFiles{5, true});
    h.openOutput(h.dir.file("output.dat"));
    h.viewer.option2Click();
    h.viewer.start();
    for (const char* step : {"2", "3", "4"}) {
        h.viewer.tick();
        ASSERT_EQ(h.viewer.controls().Label3, step);
    }
    // Step 5 is cut: the read-ahead met the error while step 4 was drawn,
    // and the message still comes with the tick that reads step 5.
    EXPECT_EQ(h.host.beeps, 0);
    const std::size_t from = h.messageCount();
    h.viewer.tick();
    EXPECT_EQ(h.messagesSince(from), (Texts{msg::readingErrorAfterStep("output.dat", 4)}));
    EXPECT_EQ(h.viewer.controls().Label3, "4");

    h.viewer.reset();
    h.viewer.start();
    h.viewer.tick();
    h.viewer.tick();
    ASSERT_EQ(h.viewer.controls().Label3, "3");
    h.viewer.reset();
    EXPECT_EQ(h.viewer.controls().Label3, "1");
    h.viewer.tick();
    EXPECT_EQ(h.viewer.controls().Label3, "2");
    h.viewer.option3Click(); // rewinds
    EXPECT_EQ(h.viewer.controls().Label3, "1");
    h.viewer.tick();
    h.viewer.tick();
    EXPECT_EQ(h.viewer.controls().Label3, "3");
    h.viewer.option1Click(); // contacts off: the next step still comes next
    h.viewer.tick();
    EXPECT_EQ(h.viewer.controls().Label3, "4");
    h.viewer.firstStep();
    EXPECT_EQ(h.viewer.controls().Label3, "1");
    h.viewer.tick();
    EXPECT_EQ(h.viewer.controls().Label3, "2");
}

// The bundled example, whose grains turn past a quarter turn: the drawing of
// a step resets some reference angles, and the relative rotation of the step
// read ahead meanwhile is taken against the angles as the drawing left them.
TEST(ViewerReadAheadSteps, ExampleRunLogsTheRotationsOfReadingAtEachTick)
{
    const std::string example = std::string(GRANOSCOPE_SOURCE_DIR) + "/examples/out-ex.dat";
    ViewerHarness with, without;
    without.viewer.setReadAhead(false);
    for (ViewerHarness* h : {&with, &without}) {
        h->openOutput(example);
        h->viewer.option2Click();
        h->viewer.start();
        for (int tick = 0; tick < 120 && h->viewer.playback().ianim == 1; ++tick)
            h->viewer.tick();
    }
    EXPECT_EQ(with.viewer.model().istep, 100);
    EXPECT_EQ(with.host.messages, without.host.messages);
}

// A tick measures the step it has read on a thread of its own while it draws
// it, when the step needs its measures (the measures window, the chains
// overlay, a colouring by contacts, |s_g| or chain), with the step read
// ahead or read by the tick. What the viewer then holds, draws and hands the
// window is the measure of the step shown, as measured here from its
// positions and contacts, and the picture is the one drawn without
// read-ahead; parameters changed between two ticks apply to the next step.
std::string measureRowsOf(std::int32_t istep, const StepMeasures& m)
{
    return measuresCsvRow(istep, m) + "\n" + chainsCsvRows(istep, m) + grainsCsvRows(istep, m);
}

TEST(ViewerReadAheadMeasures, AreThoseOfTheStepShown)
{
    const std::string example = std::string(GRANOSCOPE_SOURCE_DIR) + "/examples/out-ex.dat";
    const struct {
        const char* name;
        bool window, chains;
        int colouring;
    } uses[] = {
        {"measures window", true, false, 0},
        {"chains overlay", false, true, 0},
        {"colour by |s_g|", false, false, 2},
        {"all three, colour by chain", true, true, 3},
    };
    MeasureParameters changed;
    changed.k = 1;
    changed.ks = 0.5;
    changed.alpha = 30;
    changed.m = 2;
    for (const auto& use : uses) {
        SCOPED_TRACE(use.name);
        ViewerHarness with, without;
        without.viewer.setReadAhead(false);
        for (ViewerHarness* h : {&with, &without}) {
            h->openOutput(example);
            h->viewer.option2Click();
            h->host.takesMeasures = use.window;
            h->viewer.setForceChains(use.chains);
            h->viewer.setGrainColouring(use.colouring);
            h->viewer.start();
        }
        int chainsSeen = 0;
        for (int tick = 0; tick < 120 && with.viewer.playback().ianim == 1; ++tick) {
            SCOPED_TRACE("tick " + std::to_string(tick));
            if (tick == 50)
                for (ViewerHarness* h : {&with, &without})
                    h->viewer.setMeasureParameters(changed);
            with.viewer.tick();
            without.viewer.tick();
            const std::int32_t istep = with.viewer.model().istep;
            ASSERT_EQ(istep, without.viewer.model().istep);
            const StepMeasures expected = measureStep(with.viewer.model(), with.viewer.contacts(),
                                                      with.viewer.measureParameters());
            chainsSeen += expected.chains;
            const std::string rows = measureRowsOf(istep, expected);
            ASSERT_EQ(measureRowsOf(istep, *with.viewer.stepMeasures()), rows);
            if (use.window) {
                ASSERT_FALSE(with.host.measureRows.empty());
                EXPECT_EQ(with.host.measureRows.back().first, istep);
                EXPECT_EQ(with.host.measureRows.back().second, rows);
            }
            EXPECT_TRUE(samePicture(with.viewer.pictureImage(), without.viewer.pictureImage()));
        }
        EXPECT_EQ(with.viewer.model().istep, 100);
        EXPECT_GT(chainsSeen, 0); // the run has chains to get wrong
    }
}

} // namespace
} // namespace granoscope::testing
