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
#include "io/processors.h"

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

// Batch throughput with --jobs: the whole command (opening and indexing the
// run included) on the demo simulator's dense stack of 100 steps
// (`granoscope-demo-sim --large --steps 100 --every 2`: 49,999 elements,
// about 33,000 contacts a step, 99 frames), frames a second with one job and
// with --jobs auto. Run it under `taskset -c 0`, `-c 0-1`, `-c 0-7`: auto
// takes the processors this process may use; the target is 0.7 x processors
// x the one-job figure under `taskset -c 0` (1.4x on two processors).
constexpr int ThroughputSteps = 100;

const demosim::DemoSimSummary& throughputRun()
{
    static bench::TempDir dir;
    static const demosim::DemoSimSummary run = [] {
        demosim::DemoSimOptions o;
        o.outDir = dir.path();
        o.large = true;
        o.savedSteps = ThroughputSteps;
        o.every = 2;
        o.name = "t100";
        return demosim::runDemoSim(o);
    }();
    return run;
}

void throughputBench(benchmark::State& state, const std::string& jobs)
{
    const demosim::DemoSimSummary& run = throughputRun();
    bench::TempDir frames;
    const std::vector<std::string> args{"--quiet",
                                        "--contacts",
                                        "lines",
                                        "--out",
                                        frames.path(),
                                        "--jobs",
                                        jobs,
                                        "--input",
                                        run.inputFile.string(),
                                        run.outputFile.string()};
    const int written = ThroughputSteps - 1;
    double seconds = 0;
    for (auto _ : state) {
        bool ok = true;
        const double s = secondsOf(args, ok);
        if (!ok) {
            state.SkipWithError("granoscope-render failed");
            return;
        }
        seconds += s;
        state.SetIterationTime(s);
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(written * static_cast<double>(state.iterations()) / seconds);
    state.counters["processors"] = usableProcessors();
}

void BM_RenderThroughput_OneJob(benchmark::State& s)
{
    throughputBench(s, "1");
}
void BM_RenderThroughput_JobsAuto(benchmark::State& s)
{
    throughputBench(s, "auto");
}

} // namespace

BENCHMARK(BM_RenderLinesPerFrame_Jobs1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_RenderLinesPerFrame_Jobs2)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_RenderLinesPerFrame_DemoRun_Jobs1)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_RenderThroughput_OneJob)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
BENCHMARK(BM_RenderThroughput_JobsAuto)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);
