// SPDX-License-Identifier: MIT
// The batch renderer as a user runs it: granoscope-render --contacts lines
// over a 21-step run, frames as bitmaps. One iteration times the whole
// command and the same command with --first; the time reported is their
// difference divided by the 19 frames after the first (the last step is on
// screen when the run ends), so that opening the run and drawing its first
// step do not count: what a longer export costs a frame.
// Two runs: the benchmarks' large lattice (50,000 discs with outlines,
// 40,000 contacts a step) and the demo simulator's dense stack
// (`granoscope-demo-sim --large --no-int16-limit`: 49,999 elements in 15,688
// grains, about 39,500 contacts a step), the run a user makes to try it.

#include "bench_support.h"
#include "cli/render_command.h"
#include "demo_stack.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

using namespace granoscope;

namespace {

constexpr int RunSteps = 21;

double secondsOf(const std::vector<std::string>& args, bool& ok)
{
    std::ostringstream out, err;
    const auto start = std::chrono::steady_clock::now();
    ok = ok && renderCommand(args, out, err) == 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void renderBench(benchmark::State& state, int jobs, const std::vector<std::string>& run)
{
    bench::TempDir frames;
    std::vector<std::string> whole{"--quiet", "--contacts",        "lines", "--out", frames.path(),
                                   "--jobs",  std::to_string(jobs)};
    whole.insert(whole.end(), run.begin(), run.end());
    std::vector<std::string> first = whole;
    first.insert(first.begin(), "--first");
    const int framesAfterFirst = RunSteps - 2; // the last step is on screen at the end
    for (auto _ : state) {
        bool ok = true;
        const double all = secondsOf(whole, ok);
        const double one = secondsOf(first, ok);
        if (!ok) {
            state.SkipWithError("granoscope-render failed");
            return;
        }
        state.SetIterationTime((all - one) / framesAfterFirst);
    }
    state.counters["frames"] = framesAfterFirst + 1;
}

void latticeBench(benchmark::State& s, int jobs)
{
    renderBench(s, jobs, {bench::largeRun(RunSteps).output});
}

void BM_RenderLinesPerFrame_Jobs1(benchmark::State& s)
{
    latticeBench(s, 1);
}
void BM_RenderLinesPerFrame_Jobs2(benchmark::State& s)
{
    latticeBench(s, 2);
}

void BM_RenderLinesPerFrame_DemoRun_Jobs1(benchmark::State& s)
{
    const demosim::DemoSimSummary& run = bench::demoStack(RunSteps);
    renderBench(s, 1, {"--input", run.inputFile.string(), run.outputFile.string()});
}

} // namespace

BENCHMARK(BM_RenderLinesPerFrame_Jobs1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_RenderLinesPerFrame_Jobs2)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_RenderLinesPerFrame_DemoRun_Jobs1)->Unit(benchmark::kMillisecond)->UseManualTime();
