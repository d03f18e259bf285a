#pragma once
// Synthetic large runs for the benchmarks: a dense lattice of grains in a box,
// written in the output file's layout, so every hot path sees realistic sizes.

#include "model/particle_model.h"

#include <cstdio>
#include <string>

namespace granoscope::bench {

// Fills the model with `grains` kind-1 grains of `perGrain` discs each on a
// square lattice (about 50,000 elements fill a 533-pixel picture densely).
void fillLattice(ParticleModel& m, int grains, int perGrain);

// Writes an output file of `steps` records of the lattice (small motion per
// step) and returns its path; also contact files when `contacts` > 0.
struct GeneratedRun {
    std::string dir, output, contacts, contactSteps;
};
GeneratedRun writeLatticeRun(const std::string& dir, int grains, int perGrain, int steps,
                             int contacts);

} // namespace granoscope::bench
