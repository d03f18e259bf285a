// SPDX-License-Identifier: MIT
#pragma once
// Every wide kernel of Granoscope, one file per kernel and instruction set
// (simd/avx2/, simd/avx512/), each built with that set's compiler flags and
// called only where simd/cpu.h finds the set. Each kernel has a plain twin in
// the code that calls it, which gives the same numbers; the tests compare
// the two.

#include <cstdint>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define GRANOSCOPE_WIDE_PATHS 1
#else
#define GRANOSCOPE_WIDE_PATHS 0
#endif

namespace granoscope::simd {

// ---- the bitmap's corner mapping (render/image_surface.cpp) ----

// The bitmap's mapping of user coordinates to pixels: pixel x of user x is
// (x - left) * kx + 0.5 truncated, inside where 0 <= that < wide.
struct CornerMapping {
    double left, top, kx, ky, wide, high;
    int stride;
};

// Bit a of `inside`: corner a is inside the picture; of `same`: corners a and
// a + Step are the same point; of `near`: their pixels are neighbours.
struct WideBits {
    std::uint64_t inside = 0, same = 0, near = 0;
};

// Maps `count` corners (at most 64) into ix, iy and index (the arrays hold
// count rounded up to eight). Step 1 or 2 also gives the lines' bits; step 0
// only the mapping.
template <int Step>
WideBits mapCornersAvx2(const float* xs, const float* ys, int count, const CornerMapping& c,
                        int* ix, int* iy, int* index);
template <int Step>
WideBits mapCornersAvx512(const float* xs, const float* ys, int count, const CornerMapping& c,
                          int* ix, int* iy, int* index);

// ---- the scene's polygon corners (render/scene_renderer.cpp) ----

// A centred single disc's outline corners, four directions at a time; returns
// the first corner it left for the plain loop.
int centredDiscCornersAvx2(const double* tc, const double* ts, int nd, double xg, double yg,
                           double rfar, float* x, float* y);

// A disc's polygon corners 0..n about (x, y), four at a time.
void circleCornersAvx2(const double* tc, const double* ts, int n, double x, double y, double r,
                       double ca, double sa, float* cx, float* cy);

// A grain outline's far and near crossings of 4 * groups directions.
void outlineCrossingsAvx2(const double* tc, const double* ts, int groups, const double* dx,
                          const double* dy, const double* r, int discs, double* far, double* near,
                          unsigned char* met);

} // namespace granoscope::simd
