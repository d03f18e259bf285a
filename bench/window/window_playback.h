// SPDX-License-Identifier: MIT
#pragma once
// Playback in the real main window as the window benchmarks time it: each
// iteration one Timer1 tick (read the step, draw, copy into the widgets) and
// the event loop's turn, in which open plot windows redraw.

#include "app/main_window.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace granoscope::bench {

// Plays the run open in `window` (started here) for the benchmark's
// iterations; at the run's end it is reset and started again outside the
// timing, with `warmTick` one tick played there too, so that the first timed
// tick is not the one after a rewind.
inline void playInWindow(benchmark::State& state, MainWindow& window, bool warmTick = false)
{
    Viewer& viewer = window.viewer();
    const auto tick = [&] {
        viewer.tick();
        window.updateFromViewer();
        QCoreApplication::processEvents();
    };
    viewer.start();
    for (auto _ : state) {
        if (viewer.playback().ianim == 0) {
            state.PauseTiming();
            viewer.reset();
            viewer.start();
            if (warmTick)
                tick();
            state.ResumeTiming();
        }
        tick();
    }
}

} // namespace granoscope::bench
