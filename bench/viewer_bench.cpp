// SPDX-License-Identifier: MIT
// The viewer's own loops on the large run: one playback tick with the force
// network, one exported frame, and the memory a long playback holds.

#include "bench_support.h"
#include "viewer/viewer.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace granoscope;

namespace {

constexpr int RunSteps = 50;

// A viewer that has opened the run and plays it with "draw lines" at nskip 0.
struct PlayingViewer {
    bench::QuietHost host;
    bench::TempDir programDir;
    Viewer viewer{host, programDir.path()};
    int steps;

    explicit PlayingViewer(const bench::GeneratedRun& run, bool lines = true)
        : steps(run.steps), lines(lines)
    {
        host.file = run.output;
        viewer.load();
        viewer.openOutputFile();
        if (lines)
            viewer.option2Click();
        viewer.start();
        // Measured once the run is indexed: the index's one pass over the
        // files after opening is not part of a tick.
        if (viewer.stepIndex())
            viewer.stepIndex()->waitUntilCaughtUp();
    }
    bool ready() const
    {
        return viewer.outputOpen() && viewer.controls().contactOption == (lines ? 2 : 1) &&
               viewer.playback().ianim == 1;
    }
    bool lines;
    bool atLastStep() const { return viewer.model().istep == steps; }
    void rewind()
    {
        viewer.reset();
        viewer.start();
    }
};

// One timer tick at nskip 0 with the given contact option: read, draw.
void tickBench(benchmark::State& state, bool lines, bool readAhead = true)
{
    PlayingViewer v(bench::largeRun(RunSteps), lines);
    v.viewer.setReadAhead(readAhead);
    if (!v.ready()) {
        state.SkipWithError("the viewer did not open the run");
        return;
    }
    for (auto _ : state) {
        if (v.atLastStep()) {
            state.PauseTiming();
            v.rewind();
            state.ResumeTiming();
        }
        v.viewer.tick();
    }
    if (v.viewer.playback().ianim != 1)
        state.SkipWithError("the playback stopped");
    state.counters["contacts"] = v.viewer.contacts().ncont;
}

void BM_Tick_NoContacts(benchmark::State& state)
{
    tickBench(state, false);
}
void BM_Tick_DrawLines(benchmark::State& state)
{
    tickBench(state, true);
}
// The same without reading the next step while a tick draws.
void BM_Tick_DrawLines_NoReadAhead(benchmark::State& state)
{
    tickBench(state, true, false);
}

// One pass of the export loop: the picture as a bitmap file, then the next step drawn.
void BM_ExportFrame_Bmp(benchmark::State& state)
{
    PlayingViewer v(bench::largeRun(RunSteps));
    if (!v.ready()) {
        state.SkipWithError("the viewer did not open the run");
        return;
    }
    bench::TempDir frames;
    const std::string path = frames.path() + "/temp1001.bmp";
    for (auto _ : state) {
        if (v.atLastStep()) {
            state.PauseTiming();
            v.rewind();
            state.ResumeTiming();
        }
        if (!v.viewer.writePicture(path).empty()) {
            state.SkipWithError("the bitmap could not be written");
            break;
        }
        v.viewer.tick();
    }
}

// Resident memory over a 200-step playback: what the first steps settle at and
// what the next 180 add (nothing, when memory is flat in the number of steps).
void BM_PlaybackMemory_200Steps(benchmark::State& state)
{
    const bench::GeneratedRun& run = bench::largeRun(200);
    for (auto _ : state) {
        const bench::MemoryFigures before = bench::memoryFigures();
        bench::resetPeakMemory();
        auto v = std::make_unique<PlayingViewer>(run);
        for (int k = 0; k < 20; ++k)
            v->viewer.tick();
        const bench::MemoryFigures settled = bench::memoryFigures();
        while (!v->atLastStep() && v->viewer.playback().ianim == 1)
            v->viewer.tick();
        const bench::MemoryFigures after = bench::memoryFigures();
        if (v->viewer.model().istep != run.steps)
            state.SkipWithError("the playback stopped early");
        state.counters["steps"] = v->viewer.model().istep;
        state.counters["rss_at_20_MB"] = settled.rssKb / 1024.0;
        state.counters["rss_at_200_MB"] = after.rssKb / 1024.0;
        state.counters["rss_growth_20_to_200_MB"] = (after.rssKb - settled.rssKb) / 1024.0;
        state.counters["peak_over_start_MB"] = (after.hwmKb - before.rssKb) / 1024.0;
    }
}

} // namespace

BENCHMARK(BM_Tick_NoContacts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tick_DrawLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tick_DrawLines_NoReadAhead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportFrame_Bmp)->Unit(benchmark::kMillisecond);
// One run is the figure: a repetition would only reread the same 200 steps.
BENCHMARK(BM_PlaybackMemory_200Steps)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);
