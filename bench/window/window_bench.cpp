// SPDX-License-Identifier: MIT
// Playback in the window with and without the statistics window open: one
// Timer1 tick (read the step with its contacts, draw, copy into the widgets)
// followed by the event loop's turn, in which the statistics window redraws its
// plots whenever its refresh interval has passed. Argument 1: the window is open.

#include "app/main_window.h"
#include "app/measures_window.h"
#include "app/statistics_window.h"
#include "bench_main.h"
#include "demo_stack.h"
#include "window/window_playback.h"

#include <QApplication>
#include <QAction>
#include <QRadioButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

using namespace granoscope;

namespace {

void BM_WindowPlayback_Example(benchmark::State& state)
{
    const bool statisticsOpen = state.range(0) != 0;
    QTemporaryDir dir;
    MainWindow window(dir.path().toStdString());
    window.host().setExitHandler([] {});
    window.show();
    window.host().presetOpenFile(std::string(GRANOSCOPE_SOURCE_DIR) + "/examples/out-ex.dat");
    window.findChild<QAction*>("m12")->trigger();
    window.findChild<QRadioButton*>("Option2")->click();
    if (statisticsOpen)
        window.findChild<QAction*>("statistics")->trigger();
    Viewer& viewer = window.viewer();
    if (viewer.controls().contactOption != 2) {
        state.SkipWithError("the example run did not open with its contacts");
        return;
    }
    bench::playInWindow(state, window);
    if (statisticsOpen && window.statisticsWindow())
        state.counters["refreshes"] =
            static_cast<double>(window.statisticsWindow()->refreshCount());
}
BENCHMARK(BM_WindowPlayback_Example)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(5.0);

// Playback of the demo simulator's dense stack (`granoscope-demo-sim --large
// --no-int16-limit`: 49,999 elements, about 40,000 contacts a step) with force
// lines, the measures window open and the force chains drawn: one tick and
// the event loop's turn, as above. The run has 8 steps: the Reset at its end
// and the first tick after it (which has no step read ahead) are left out of
// the time, so the figure is that of steady playback.
void BM_WindowPlayback_LargeMeasuresAndChains(benchmark::State& state)
{
    const bool measuresOn = state.range(0) != 0;
    QTemporaryDir dir;
    MainWindow window(dir.path().toStdString());
    window.host().setExitHandler([] {});
    window.show();
    window.host().presetOpenFile(bench::demoStack(8).outputFile.string());
    window.findChild<QAction*>("m12")->trigger();
    window.findChild<QRadioButton*>("Option2")->click();
    if (measuresOn) {
        window.findChild<QAction*>("measures")->trigger();
        window.findChild<QAction*>("mForceChains")->trigger();
    }
    Viewer& viewer = window.viewer();
    if (viewer.controls().contactOption != 2) {
        state.SkipWithError("the run did not open with its contacts");
        return;
    }
    bench::playInWindow(state, window, true);
    state.counters["contacts"] = viewer.contacts().ncont;
    if (measuresOn && window.measuresWindow())
        state.counters["refreshes"] = static_cast<double>(window.measuresWindow()->refreshCount());
}
BENCHMARK(BM_WindowPlayback_LargeMeasuresAndChains)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(5.0);

} // namespace

int main(int argc, char** argv)
{
    return granoscope::bench::runBenchmarks<QApplication>(argc, argv);
}
