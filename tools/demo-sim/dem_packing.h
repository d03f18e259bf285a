// SPDX-License-Identifier: MIT
#pragma once
// Initial packings of the demo simulation: a loose cloud of varied clumps above
// fixed segment obstacles (the settling run), and a dense lattice near the element
// capacity (the large run for benchmarks).

#include "dem_world.h"

#include <algorithm>
#include <cstdint>
#include <random>

namespace granoscope::demosim {

// std::mt19937 is fully specified by the standard, but the standard distributions are
// not; this mapping keeps a seed's run identical on every standard library.
class Rng {
  public:
    explicit Rng(std::uint32_t seed) : engine_(seed) {}
    double uniform() { return static_cast<double>(engine_()) * (1.0 / 4294967296.0); }
    double uniform(double a, double b) { return a + (b - a) * uniform(); }
    int index(int n) { return std::min(n - 1, static_cast<int>(uniform() * n)); }

  private:
    std::mt19937 engine_;
};

// Clumps dropped loosely into the upper part of a box with a fixed slope, a fixed
// roof and a fixed plate (kind-2 and kind-3 grains) lower down.
World buildSettlingWorld(int clumps, Rng& rng);

// A square stack of straight clumps (bead chains) near MaxElements elements. The
// lower rows touch, as many as the contact budget allows: element-element contacts and
// element numbers in contacts up to MaxInt16 with int16Contacts, otherwise up to
// MaxContactsPerStep contacts in all. The rows above are spaced so that none of their
// elements touches anything.
World buildLargeWorld(Rng& rng, bool int16Contacts);

// A dense polydisperse packing of `discs` discs (radii 0.95 to 1.05 mm) on a
// triangular lattice a little closer than their mean diameter, so that about
// two contacts a disc touch, in a box that holds them tightly. With `clumps`
// the discs of a row are joined, neighbour to neighbour, into rigid clumps
// of 1 to 4 discs (a clump ends with its row); otherwise each is a grain.
World buildDenseWorld(int discs, Rng& rng, bool clumps = false);

} // namespace granoscope::demosim
