// SPDX-License-Identifier: MIT
// The step index on the 50,000-element run: how fast it is built, and how long
// "Go to step..." takes from the press to the drawn picture in a 2 GB run.

#include "bench_support.h"
#include "model/step_index.h"
#include "viewer/viewer.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>

using namespace granoscope;

namespace {

// About 4 MB a step at 50,000 elements: 100 steps for the build, 590 for 2 GB.
constexpr int BuildSteps = 100;
constexpr int LargeSteps = 590;

const bench::GeneratedRun& runWithoutContacts(int steps)
{
    static std::map<int, std::pair<std::unique_ptr<bench::TempDir>, bench::GeneratedRun>> runs;
    auto it = runs.find(steps);
    if (it == runs.end()) {
        auto dir = std::make_unique<bench::TempDir>();
        auto run = bench::writeLatticeRun(dir->path(), bench::LargeElements, 1, steps, 0);
        it = runs.emplace(steps, std::make_pair(std::move(dir), run)).first;
    }
    return it->second.second;
}

// The whole index of the output and both contact files of the large run
// (40,000 contacts a step), from the file cache.
void BM_StepIndexBuild(benchmark::State& state)
{
    const bench::GeneratedRun& run = bench::largeRun(BuildSteps);
    const auto bytes = std::filesystem::file_size(run.output) +
                       std::filesystem::file_size(run.contacts) +
                       std::filesystem::file_size(run.contactSteps);
    for (auto _ : state) {
        StepIndex index({run.output, run.contactSteps, run.contacts});
        index.waitForOrdinal(BuildSteps - 1, true);
        if (index.size() != static_cast<std::size_t>(BuildSteps) ||
            index.contactSize() != static_cast<std::size_t>(BuildSteps)) {
            state.SkipWithError("the index is incomplete");
            return;
        }
        index.stop();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["steps"] = BuildSteps;
}

class AnsweringHost : public bench::QuietHost {
  public:
    std::string answer;
    std::string askText(const std::string&) override { return answer; }
};

// "Go to step..." to a random step of a 2 GB run without contacts, once the
// index is built: seek, read the step, draw it.
void BM_GoToStep_2GB(benchmark::State& state)
{
    const bench::GeneratedRun& run = runWithoutContacts(LargeSteps);
    AnsweringHost host;
    bench::TempDir programDir;
    Viewer viewer(host, programDir.path());
    host.file = run.output;
    viewer.load();
    viewer.openOutputFile();
    if (!viewer.outputOpen() || !viewer.stepIndex()) {
        state.SkipWithError("the viewer did not open the run");
        return;
    }
    viewer.stepIndex()->waitForOrdinal(LargeSteps - 1);
    std::mt19937 random(12);
    std::uniform_int_distribution<int> step(1, LargeSteps);
    bench::resetPeakMemory();
    for (auto _ : state) {
        const int target = step(random);
        host.answer = std::to_string(target);
        viewer.goToStep();
        if (viewer.model().istep != target) {
            state.SkipWithError("the jump did not reach its step");
            return;
        }
    }
    state.counters["file_GB"] = static_cast<double>(std::filesystem::file_size(run.output)) / 1e9;
    state.counters["peak_RSS_MB"] = static_cast<double>(bench::memoryFigures().hwmKb) / 1024.0;
}

} // namespace

BENCHMARK(BM_StepIndexBuild)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_GoToStep_2GB)->Unit(benchmark::kMillisecond);
