// SPDX-License-Identifier: MIT
#pragma once
// The in-memory packing at one moment: grains, their elements, the four
// container walls and the extent the view must show. Plain data; the readers
// fill it and the renderer, the view fitting and the contact statistics read it.

#include "model/capacity.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace granoscope {

struct ParticleModel {
    // The default capacity: highest element and grain number.
    static constexpr int MaxElement = Capacity::DefaultElements;
    static constexpr int MaxWall = 100; // highest wall number

    ParticleModel();

    // The limits of the next read (see Capacity); the arrays below start at
    // the default's size and grow up to them as a read meets higher numbers.
    Capacity capacity;
    // Makes the per-element arrays hold element `highest` (at most the
    // capacity's); the per-grain ones grain `highest`.
    void reserveElements(std::size_t highest);
    void reserveGrains(std::size_t highest);
    // Entries the per-element arrays hold (index 0 included).
    std::size_t elementEntries() const { return rad.size(); }
    // A model that only ever takes positions reads (StepReadMode::Positions,
    // the read-ahead's): the arrays those reads never write (angref, ndiv,
    // ielong) do not grow.
    bool positionsOnly = false;

    int ng1 = 0, ng2 = 0, ng3 = 0, ngrain = 0;
    int nel1 = 0, nel2 = 0, nel3 = 0, nelem = 0;
    int nwall = 0;

    // Per grain (index 0 unused). The element counts are 16-bit numbers in
    // the files at the default capacity; held in 32 bits for larger ones.
    std::vector<std::int32_t> nelg;
    // Elongation flag of the grain's bounding box at the step read last:
    // 1 wider than 5:1, -1 narrower than 1:5, 0 otherwise.
    std::vector<std::int16_t> ielong;

    // Per element (index 0 unused and always 0, so it can stand for "no element").
    std::vector<double> rad, xe, ye, ang, angref;
    std::vector<std::int16_t> ndiv;

    // Wall w runs from (wallx[w][1], wally[w][1]) to (wallx[w][2], wally[w][2]).
    std::vector<std::array<double, 3>> wallx, wally;

    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;

    // Step bookkeeping of the output file: the step number read last and the
    // mean element radius of the last full step read (half a force line).
    std::int32_t istep = 0;
    double avrad = 0;

    // Steps of at least parallelFrom elements are read on readThreads
    // threads (0: as many as the process may use, at most 8); a step within
    // the default capacity is always read by one thread.
    std::int32_t parallelFrom = 100000;
    int readThreads = 0;

    // Sets the four walls of the container rectangle (x1, y1)-(x2, y2):
    // 1 left, 2 right, 3 bottom, 4 top.
    void setContainer(double x1, double x2, double y1, double y2);

    // Back to the state of a fresh model, given that no array entry beyond
    // the first `entries` was written: for reading many small files into one
    // model without paying for its capacity each time.
    void clear(std::size_t entries);
};

struct SegmentGeometry {
    double rad, xe, ye, ang;
};

// Half length, midpoint and direction of the segment (x1, y1)-(x2, y2); a
// vertical segment gets the program's own pi/2, 1.570796325.
SegmentGeometry segmentFromEnds(double x1, double y1, double x2, double y2);

} // namespace granoscope
