// SPDX-License-Identifier: MIT
#pragma once
// The demo simulator's dense stack, the run a user makes to try Granoscope
// (`granoscope-demo-sim --large --no-int16-limit`: 49,999 elements in 15,688
// grains, about 39,900 contacts a step), written once per process for each
// number of saved steps into a temporary folder removed when the process ends.

#include "dem_sim.h"

#include <QTemporaryDir>

#include <map>
#include <memory>

namespace granoscope::bench {

inline const demosim::DemoSimSummary& demoStack(int savedSteps)
{
    struct Run {
        QTemporaryDir dir;
        demosim::DemoSimSummary summary;
    };
    static std::map<int, std::unique_ptr<Run>> runs;
    std::unique_ptr<Run>& run = runs[savedSteps];
    if (!run) {
        run = std::make_unique<Run>();
        demosim::DemoSimOptions o;
        o.outDir = run->dir.path().toStdString();
        o.large = true;
        o.noInt16Limit = true;
        o.savedSteps = savedSteps;
        o.name = "big";
        run->summary = demosim::runDemoSim(o);
    }
    return run->summary;
}

} // namespace granoscope::bench
