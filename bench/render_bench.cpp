// SPDX-License-Identifier: MIT
// DrawAll on dense packings into the 533 x 533 picture, and the force network
// over it.

#include "bench_support.h"
#include "contacts/force_lines.h"
#include "render/image_surface.h"
#include "render/scene_renderer.h"
#include "render/view_math.h"

#include <benchmark/benchmark.h>

using namespace granoscope;

namespace {

void fitPicture(ImageSurface& s, const ParticleModel& m)
{
    const FitResult f = fitView(m.xmin, m.xmax, m.ymin, m.ymax, 533, 533, 0.05);
    s.setWindow(f.window);
}

void drawBench(benchmark::State& state, int grains, int perGrain, bool combined, bool fill,
               int vectorBits = 512)
{
    static ParticleModel m;
    bench::fillLattice(m, grains, perGrain);
    ImageSurface s(533, 533);
    s.setVectorBits(vectorBits);
    fitPicture(s, m);
    SceneOptions o;
    o.combined = combined;
    o.normal = !combined;
    o.icolor = fill ? 1 : 0;
    DrawPoints p;
    for (auto _ : state) {
        s.cls();
        drawScene(s, m, o, p);
        benchmark::ClobberMemory();
    }
    state.counters["elements"] = m.nelem;
}

void BM_DrawAll_Combined_50k(benchmark::State& s)
{
    drawBench(s, 50000, 1, true, true);
}
// The same on a processor without AVX-512: corners mapped four at a time.
void BM_DrawAll_Combined_50k_Avx2(benchmark::State& s)
{
    drawBench(s, 50000, 1, true, true, 256);
}
void BM_DrawAll_Normal_50k(benchmark::State& s)
{
    drawBench(s, 50000, 1, false, false);
}
void BM_DrawAll_Combined_5kx10(benchmark::State& s)
{
    drawBench(s, 5000, 10, true, true);
}

// 40,000 contacts of the large run's first step over its drawn scene. With
// `twoPixel`, every force is 2.5 times step 1's mean over the ratio, so every
// line is 2 pixels wide, the width a dense stack draws most of its strong
// forces with; the lattice's contacts lie along rows, columns and diagonals,
// so many of them are rows and columns, whose edge pixel the painter is asked
// for once per place. `stamps` off: every wide line through the painter alone,
// as before stamps served 2-pixel lines.
void forceLinesBench(benchmark::State& state, bool twoPixel, bool stamps)
{
    static ParticleModel m;
    static ContactState c;
    bench::fillLattice(m, bench::LargeElements, 1);
    bench::fillContacts(c, m, bench::LargeContacts);
    if (twoPixel)
        for (int i = 1; i <= c.ncont; ++i)
            c.fn[i] = 2.5 * c.avfn0 / c.ratio;
    ImageSurface s(533, 533);
    s.setLineStamps(stamps);
    fitPicture(s, m);
    DrawPoints p;
    drawScene(s, m, SceneOptions{}, p);
    int wide = 0, twoPixelLines = 0;
    for (int i = 1; i <= c.ncont; ++i) {
        const int width = forceLineStyle(c.fn[i], c.avfn, c.avfn0, c.ratio).width;
        wide += width > 1;
        twoPixelLines += width == 2;
    }
    for (auto _ : state) {
        drawForceLines(s, c, m.avrad, p);
        benchmark::ClobberMemory();
    }
    state.counters["contacts"] = c.ncont;
    state.counters["wide"] = wide;
    state.counters["two_pixel"] = twoPixelLines;
}

void BM_ForceLines_40k(benchmark::State& state)
{
    forceLinesBench(state, false, true);
}

void BM_ForceLines_40k_TwoPixel(benchmark::State& state)
{
    forceLinesBench(state, true, true);
}

void BM_ForceLines_40k_TwoPixel_PainterOnly(benchmark::State& state)
{
    forceLinesBench(state, true, false);
}

// DrawAll's scene and the force network of the large run's first step on
// 1, 2, 4 or 8 threads, each a band of the picture's rows.
void BM_SceneAndLines_50k_Threads(benchmark::State& state)
{
    static ParticleModel m;
    static ContactState c;
    bench::fillLattice(m, bench::LargeElements, 1);
    bench::fillContacts(c, m, bench::LargeContacts);
    ImageSurface s(533, 533);
    fitPicture(s, m);
    s.setForeColor(QBColor(0));
    SceneOptions o;
    o.drawThreads = static_cast<int>(state.range(0));
    DrawPoints p;
    for (auto _ : state) {
        s.cls();
        drawSceneAndForceLines(s, m, o, &c, m.avrad, p);
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = static_cast<double>(state.range(0));
}

} // namespace

BENCHMARK(BM_SceneAndLines_50k_Threads)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DrawAll_Combined_50k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawAll_Combined_50k_Avx2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawAll_Normal_50k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawAll_Combined_5kx10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForceLines_40k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForceLines_40k_TwoPixel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForceLines_40k_TwoPixel_PainterOnly)->Unit(benchmark::kMillisecond);
