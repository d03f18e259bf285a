// SPDX-License-Identifier: MIT
// Playback of the demo simulator's dense stack (`granoscope-demo-sim --large
// --no-int16-limit`: 49,999 elements, about 39,900 contacts a step) with
// force lines in the window, its picture at the start-up 533 pixels and at
// the 1,079 pixels a maximised window on a 1600 x 1200 screen gives it: one
// Timer1 tick (read the step with its contacts, draw, copy into the widgets)
// and the event loop's turn. Argument: the picture's side in pixels.

#include "app/main_window.h"
#include "bench_main.h"
#include "demo_stack.h"
#include "window/window_playback.h"

#include <QAction>
#include <QApplication>
#include <QRadioButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <string>

using namespace granoscope;

namespace {

void BM_WindowPlayback_DemoStack(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    QTemporaryDir dir;
    MainWindow window(dir.path().toStdString());
    window.host().setExitHandler([] {});
    window.show();
    // The client is the picture plus 241 pixels of controls beside it and
    // 71 of "Filename" below it.
    window.resize(window.size() + QSize(side - Viewer::PictureSize, side - Viewer::PictureSize));
    QCoreApplication::processEvents();
    window.host().presetOpenFile(bench::demoStack(21).outputFile.string());
    window.findChild<QAction*>("m12")->trigger();
    window.findChild<QRadioButton*>("Option2")->click();
    Viewer& viewer = window.viewer();
    if (viewer.controls().contactOption != 2 || viewer.pictureSize() != side) {
        state.SkipWithError("the run did not open with its contacts at the picture's size");
        return;
    }
    bench::playInWindow(state, window);
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WindowPlayback_DemoStack)
    ->Arg(533)
    ->Arg(1079)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(5.0);

} // namespace
