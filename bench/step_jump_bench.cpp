// SPDX-License-Identifier: MIT
// A jump to one step of the demo simulator's dense stack
// (`granoscope-demo-sim --large --no-int16-limit`: 49,999 elements, about
// 39,500 contacts a step) through the step index: the record and the step's
// contacts read by the viewer's readers, as "Go to step..." reads them
// without drawing. It is the C++ figure that the Python module's run[k]
// (bench/python_bench.py) is compared with.

#include "bench_support.h"
#include "contacts/contact_reader.h"
#include "contacts/contact_state.h"
#include "demo_stack.h"
#include "model/model_readers.h"
#include "model/number_stream.h"
#include "model/step_index.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace granoscope;

namespace {

constexpr int RunSteps = 10;

void BM_StepJump_DemoRun(benchmark::State& state)
{
    const demosim::DemoSimSummary& run = bench::demoStack(RunSteps);
    StepIndex index(
        {run.outputFile.string(), run.contactStepFile.string(), run.contactFile.string()});
    index.waitUntilCaughtUp();
    ParticleModel model;
    ContactState contacts;
    {
        auto header = NumberStream::openFile(run.outputFile.string());
        readOutputHeader(*header, model);
    }
    std::size_t k = 0;
    for (auto _ : state) {
        // Every third step: no two jumps in a row read neighbouring records.
        k = (k + 3) % index.size();
        const StepIndexEntry e = *index.entry(k);
        auto out = NumberStream::openFileAt(index.files().output, e.output);
        auto steps = NumberStream::openFileAt(index.files().contactSteps, e.contactSteps);
        auto records = NumberStream::openFileAt(index.files().contactRecords, e.contactRecords);
        readStepRecord(*out, model, StepReadMode::Positions);
        benchmark::DoNotOptimize(
            readContactStep(*steps, *records, model.istep, contacts, model, false));
        benchmark::DoNotOptimize(contacts.avfn);
    }
    state.counters["contacts"] = contacts.ncont;
}

} // namespace

BENCHMARK(BM_StepJump_DemoRun)->Unit(benchmark::kMillisecond);
