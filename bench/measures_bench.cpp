// SPDX-License-Identifier: MIT
// Every per-step measure of the force network and its chains, on one step of
// the demo simulator's dense stack (`granoscope-demo-sim --large
// --no-int16-limit`: 49,999 elements in 15,688 grains, about 39,500
// contacts) and of the benchmarks' large lattice (50,000 discs, 40,000
// contacts), as the viewer holds them after reading the step.

#include "analysis/measures.h"
#include "bench_support.h"
#include "dem_sim.h"
#include "viewer/viewer.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace granoscope;

namespace {

struct ShowingViewer {
    bench::QuietHost host;
    bench::TempDir programDir;
    Viewer viewer{host, programDir.path()};

    explicit ShowingViewer(const std::string& output)
    {
        host.file = output;
        viewer.load();
        viewer.openOutputFile();
        viewer.option2Click();
    }
};

const demosim::DemoSimSummary& demoRun()
{
    static bench::TempDir dir;
    static const demosim::DemoSimSummary run = [] {
        demosim::DemoSimOptions o;
        o.outDir = dir.path();
        o.large = true;
        o.noInt16Limit = true;
        o.savedSteps = 2;
        o.name = "big";
        return demosim::runDemoSim(o);
    }();
    return run;
}

void measuresBench(benchmark::State& state, const std::string& output)
{
    ShowingViewer v(output);
    if (!v.viewer.outputOpen() || v.viewer.contacts().ncont == 0) {
        state.SkipWithError("the viewer did not open the run with its contacts");
        return;
    }
    const MeasureParameters p = v.viewer.measureParameters();
    int chains = 0;
    for (auto _ : state) {
        const StepMeasures s = measureStep(v.viewer.model(), v.viewer.contacts(), p);
        chains = s.chains;
        benchmark::DoNotOptimize(s.p);
    }
    state.counters["elements"] = v.viewer.model().nelem;
    state.counters["contacts"] = v.viewer.contacts().ncont;
    state.counters["chains"] = chains;
}

void BM_MeasuresAndChains_DemoRun(benchmark::State& s)
{
    measuresBench(s, demoRun().outputFile.string());
}

void BM_MeasuresAndChains_Lattice(benchmark::State& s)
{
    measuresBench(s, bench::largeRun(2).output);
}

} // namespace

BENCHMARK(BM_MeasuresAndChains_DemoRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasuresAndChains_Lattice)->Unit(benchmark::kMillisecond);
