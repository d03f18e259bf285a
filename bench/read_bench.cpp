// SPDX-License-Identifier: MIT
// Reading the large run: the number scanner's throughput, one step record and
// one step's contacts with their statistics.

#include "bench_support.h"
#include "contacts/contact_reader.h"
#include "model/model_readers.h"
#include "model/number_stream.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

using namespace granoscope;

namespace {

constexpr int RunSteps = 50;

std::unique_ptr<NumberStream> openOrThrow(const std::string& path)
{
    auto s = NumberStream::openFile(path);
    if (!s)
        throw std::runtime_error("cannot open " + path);
    return s;
}

// Every number of the 50-step output file, in the order the readers take them.
void BM_NumberStream_Output50Steps(benchmark::State& state)
{
    const bench::GeneratedRun& run = bench::largeRun(RunSteps);
    // Header 3 + 1 + 6 + 4 + 3 numbers; a step: its number, 3 per grain, 5 per element.
    const long long count =
        17 + static_cast<long long>(run.steps) * (1 + 3 * run.elements + 5 * run.elements);
    std::int64_t bytes = 0;
    double sum = 0;
    for (auto _ : state) {
        auto in = openOrThrow(run.output);
        for (long long k = 0; k < count; ++k)
            sum += in->nextReal("number");
        if (!in->atEnd())
            state.SkipWithError("numbers left over");
        bytes += in->totalBytes();
    }
    benchmark::DoNotOptimize(sum);
    state.SetBytesProcessed(bytes);
    state.counters["numbers"] = static_cast<double>(count);
}

void stepBench(benchmark::State& state, StepReadMode mode)
{
    const bench::GeneratedRun& run = bench::largeRun(RunSteps);
    static ParticleModel m;
    std::unique_ptr<NumberStream> in;
    auto rewind = [&] {
        in = openOrThrow(run.output);
        readOutputHeader(*in, m);
    };
    rewind();
    for (auto _ : state) {
        if (m.istep == run.steps) {
            state.PauseTiming();
            rewind();
            state.ResumeTiming();
        }
        readStepRecord(*in, m, mode);
    }
    state.counters["elements"] = m.nelem;
}

void BM_ReadStep_Full(benchmark::State& s)
{
    stepBench(s, StepReadMode::Full);
}
void BM_ReadStep_Positions(benchmark::State& s)
{
    stepBench(s, StepReadMode::Positions);
}

// The contact part of a playback tick with "grain select": the step line, the
// step's records with the averages, and the strong-contact marks.
void BM_ReadContactStep_WithStatistics(benchmark::State& state)
{
    const bench::GeneratedRun& run = bench::largeRun(RunSteps);
    static ParticleModel m;
    static ContactState c;
    bench::fillLattice(m, run.elements, 1);
    std::unique_ptr<NumberStream> steps, records;
    std::int32_t istep = 0;
    auto rewind = [&] {
        steps = openOrThrow(run.contactSteps);
        records = openOrThrow(run.contacts);
        istep = 0;
    };
    rewind();
    for (auto _ : state) {
        if (istep == run.steps) {
            state.PauseTiming();
            rewind();
            state.ResumeTiming();
        }
        ++istep;
        if (readContactStep(*steps, *records, istep, c, m) != ContactStepResult::Read)
            state.SkipWithError("the contact files disagree");
        markStrongContacts(c, m.nelem);
    }
    state.counters["contacts"] = c.ncont;
}

} // namespace

BENCHMARK(BM_NumberStream_Output50Steps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStep_Full)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStep_Positions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadContactStep_WithStatistics)->Unit(benchmark::kMillisecond);
