// SPDX-License-Identifier: MIT
// The run of a million grains: the dense packing of granoscope-demo-sim
// --grains N (N = GRANOSCOPE_BENCH_GRAINS, default 1,000,000; about 2.3
// million contacts a step), written once per process into a temporary folder.
// Reading one step with its contacts, drawing it with force lines, and one
// playback tick of the viewer opened with a capacity that holds the run.
// GRANOSCOPE_BENCH_RUN names a folder holding such a run already (out-big.dat,
// cn2-big.dat, cnt-big.dat, as --out DIR --name big writes them): it is read
// instead of being made afresh.

#include "bench_support.h"
#include "contacts/contact_reader.h"
#include "contacts/force_lines.h"
#include "render/image_surface.h"
#include "render/view_math.h"
#include "model/model_readers.h"
#include "model/step_index.h"
#include "viewer/viewer.h"

#include "dem_sim.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

using namespace granoscope;

namespace {

struct DenseRun {
    bench::TempDir dir;
    demosim::DemoSimSummary summary;
    Capacity capacity;
    std::int64_t stepBytes = 0; // step 1's record, contact line and records
};

const DenseRun& denseRun()
{
    static const std::unique_ptr<DenseRun> run = [] {
        auto r = std::make_unique<DenseRun>();
        if (const char* folder = std::getenv("GRANOSCOPE_BENCH_RUN")) {
            const std::filesystem::path d = folder;
            r->summary.outputFile = d / "out-big.dat";
            r->summary.contactStepFile = d / "cn2-big.dat";
            r->summary.contactFile = d / "cnt-big.dat";
            r->capacity = Capacity::most();
        } else {
            const char* n = std::getenv("GRANOSCOPE_BENCH_GRAINS");
            demosim::DemoSimOptions o;
            o.grains = n ? std::atoi(n) : 1000000;
            o.dense = true;
            o.outDir = r->dir.path();
            o.name = "big";
            r->summary = demosim::runDemoSim(o);
            r->capacity = {std::max(o.grains, Capacity::DefaultElements),
                           std::max(r->summary.maxContacts, Capacity::DefaultContacts)};
        }
        StepIndex::Options io;
        io.capacity = r->capacity;
        StepIndex index({r->summary.outputFile.string(), r->summary.contactStepFile.string(),
                         r->summary.contactFile.string()},
                        io);
        index.waitUntilCaughtUp();
        const auto a = index.entry(0), b = index.entry(1);
        if (a && b)
            r->stepBytes = (b->output - a->output) + (b->contactSteps - a->contactSteps) +
                           (b->contactRecords - a->contactRecords);
        // The tick starts over after the last step.
        if (const auto last = index.size() > 0 ? index.entry(index.size() - 1) : std::nullopt)
            r->summary.savedSteps = last->step;
        return r;
    }();
    return *run;
}

// Step 1 read whole, positions and contacts, on 1, 2, 4 or 8 threads.
void BM_Dense_ReadStepWithContacts(benchmark::State& state)
{
    const DenseRun& run = denseRun();
    // One model and contact state for every read, as playback reads into them.
    ParticleModel m;
    m.capacity = run.capacity;
    ContactState c;
    c.capacity = run.capacity;
    const int threads = static_cast<int>(state.range(0));
    m.readThreads = c.readThreads = threads;
    if (threads == 1)
        m.parallelFrom = c.parallelFrom = std::numeric_limits<std::int32_t>::max();
    for (auto _ : state) {
        auto out = NumberStream::openFile(run.summary.outputFile.string());
        auto steps = NumberStream::openFile(run.summary.contactStepFile.string());
        auto records = NumberStream::openFile(run.summary.contactFile.string());
        readOutputHeader(*out, m);
        readStepRecord(*out, m, StepReadMode::Full);
        benchmark::DoNotOptimize(readContactStep(*steps, *records, m.istep, c, m));
        benchmark::DoNotOptimize(c.avfn);
    }
    state.SetBytesProcessed(state.iterations() * run.stepBytes);
    state.counters["threads"] = static_cast<double>(state.range(0));
    state.counters["MB_per_step"] = static_cast<double>(run.stepBytes) / 1e6;
}

// Step 1 with its force lines drawn as the window draws it, on 1, 2, 4 or 8
// threads.
void BM_Dense_DrawLines(benchmark::State& state)
{
    const DenseRun& run = denseRun();
    static ParticleModel m;
    static ContactState c;
    static const bool read = [&] {
        m.capacity = run.capacity;
        c.capacity = run.capacity;
        auto in = NumberStream::openFile(run.summary.inputFile.string());
        auto out = NumberStream::openFile(run.summary.outputFile.string());
        auto steps = NumberStream::openFile(run.summary.contactStepFile.string());
        auto records = NumberStream::openFile(run.summary.contactFile.string());
        if (!in || !out || !steps || !records)
            return false;
        readInputFile(*in, m, [](const std::string&) {});
        readOutputHeader(*out, m);
        readStepRecord(*out, m, StepReadMode::Full);
        if (readContactStep(*steps, *records, m.istep, c, m) != ContactStepResult::Read)
            return false;
        c.ratio = 1.0f;
        c.avfn0 = c.avfn;
        return true;
    }();
    if (!read) {
        state.SkipWithError("the run could not be read");
        return;
    }
    ImageSurface s(Viewer::PictureSize, Viewer::PictureSize);
    const FitResult f =
        fitView(m.xmin, m.xmax, m.ymin, m.ymax, Viewer::PictureSize, Viewer::PictureSize, 0.05);
    s.setWindow(f.window);
    s.setForeColor(QBColor(0));
    SceneOptions o;
    o.drawThreads = static_cast<int>(state.range(0));
    DrawPoints p;
    for (auto _ : state) {
        s.cls();
        drawSceneAndForceLines(s, m, o, &c, m.avrad, p);
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = static_cast<double>(state.range(0));
    state.counters["contacts"] = c.ncont;
}

// One playback tick with force lines: the next step read (ahead, while the
// last is drawn) and drawn.
void BM_Dense_TickDrawLines(benchmark::State& state)
{
    const DenseRun& run = denseRun();
    bench::QuietHost host;
    bench::TempDir programDir;
    Viewer viewer{host, programDir.path()};
    viewer.setCapacity(run.capacity);
    host.file = run.summary.outputFile.string();
    viewer.load();
    viewer.openOutputFile();
    viewer.option2Click();
    viewer.start();
    if (!viewer.outputOpen() || viewer.playback().ianim != 1) {
        state.SkipWithError("the viewer did not open the run");
        return;
    }
    for (auto _ : state) {
        if (viewer.model().istep == run.summary.savedSteps) {
            state.PauseTiming();
            viewer.reset();
            viewer.start();
            state.ResumeTiming();
        }
        viewer.tick();
    }
    state.counters["contacts"] = viewer.contacts().ncont;
}

// Resident memory of the viewer (without its window) with the run open and
// after playing it through with force lines, read-ahead on (1) or off (0).
void BM_Dense_PlaybackMemory(benchmark::State& state)
{
    const DenseRun& run = denseRun();
    for (auto _ : state) {
        bench::QuietHost host;
        bench::TempDir programDir;
        const bench::MemoryFigures before = bench::memoryFigures();
        auto viewer = std::make_unique<Viewer>(host, programDir.path());
        viewer->setCapacity(run.capacity);
        viewer->setReadAhead(state.range(0) != 0);
        host.file = run.summary.outputFile.string();
        viewer->load();
        viewer->openOutputFile();
        viewer->option2Click();
        const bench::MemoryFigures opened = bench::memoryFigures();
        viewer->start();
        while (viewer->playback().ianim == 1)
            viewer->tick();
        const bench::MemoryFigures played = bench::memoryFigures();
        if (viewer->model().istep != run.summary.savedSteps)
            state.SkipWithError("the playback stopped early");
        state.counters["rss_before_MB"] = static_cast<double>(before.rssKb) / 1024.0;
        state.counters["rss_opened_MB"] = static_cast<double>(opened.rssKb) / 1024.0;
        state.counters["rss_played_MB"] = static_cast<double>(played.rssKb) / 1024.0;
    }
}

BENCHMARK(BM_Dense_ReadStepWithContacts)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Dense_DrawLines)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Dense_TickDrawLines)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
// One playback is the figure.
BENCHMARK(BM_Dense_PlaybackMemory)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(1);

} // namespace
