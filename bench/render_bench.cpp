// DrawAll on dense packings into the 533 x 533 picture.

#include "bench_support.h"
#include "render/image_surface.h"
#include "render/scene_renderer.h"
#include "render/view_math.h"

#include <benchmark/benchmark.h>


using namespace granoscope;

namespace {

void drawBench(benchmark::State& state, int grains, int perGrain, bool combined, bool fill)
{
    static ParticleModel m;
    bench::fillLattice(m, grains, perGrain);
    ImageSurface s(533, 533);
    const FitResult f = fitView(m.xmin, m.xmax, m.ymin, m.ymax, 533, 533, 0.05);
    s.setWindow(f.window);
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

void BM_DrawAll_Combined_50k(benchmark::State& s) { drawBench(s, 50000, 1, true, true); }
void BM_DrawAll_Normal_50k(benchmark::State& s) { drawBench(s, 50000, 1, false, false); }
void BM_DrawAll_Combined_5kx10(benchmark::State& s) { drawBench(s, 5000, 10, true, true); }

} // namespace

BENCHMARK(BM_DrawAll_Combined_50k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawAll_Normal_50k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawAll_Combined_5kx10)->Unit(benchmark::kMillisecond);
