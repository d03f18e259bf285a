#include "bench_support.h"

#include <cmath>
#include <filesystem>
#include <vector>

namespace granoscope::bench {

namespace {

struct Lattice {
    int side;
    double spacing = 1.0;
};

Lattice latticeFor(int grains) { return {static_cast<int>(std::ceil(std::sqrt(grains)))}; }

void discOf(int g, int j, int perGrain, const Lattice& L, double t, double& x, double& y,
            double& r, double& a)
{
    const int gx = (g - 1) % L.side, gy = (g - 1) / L.side;
    const double cx = (gx + 0.5) * L.spacing, cy = (gy + 0.5) * L.spacing;
    r = perGrain == 1 ? 0.48 : 0.48 / perGrain * 1.6;
    const double off = perGrain == 1 ? 0 : (j - (perGrain - 1) / 2.0) * (0.9 / perGrain);
    x = cx + off + 0.01 * std::sin(t + g);
    y = cy + 0.01 * std::cos(t + g);
    a = 0.1 * t + 0.001 * g;
}

} // namespace

void fillLattice(ParticleModel& m, int grains, int perGrain)
{
    const Lattice L = latticeFor(grains);
    m.ng1 = grains;
    m.ng2 = m.ng3 = 0;
    m.ngrain = grains;
    int e = 0;
    for (int g = 1; g <= grains; ++g) {
        m.nelg[g] = static_cast<std::int16_t>(perGrain);
        m.ielong[g] = 0;
        for (int j = 0; j < perGrain; ++j) {
            ++e;
            discOf(g, j, perGrain, L, 0, m.xe[e], m.ye[e], m.rad[e], m.ang[e]);
            m.ndiv[e] = 20;
        }
    }
    m.nel1 = m.nelem = e;
    m.nel2 = m.nel3 = 0;
    m.setContainer(0, L.side * L.spacing, 0, L.side * L.spacing);
    m.xmin = m.ymin = 0;
    m.xmax = m.ymax = L.side * L.spacing;
}

GeneratedRun writeLatticeRun(const std::string& dir, int grains, int perGrain, int steps,
                             int contacts)
{
    std::filesystem::create_directories(dir);
    GeneratedRun run{dir, dir + "/out-bench.dat", dir + "/cnt-bench.dat", dir + "/cn2-bench.dat"};
    const Lattice L = latticeFor(grains);
    std::FILE* out = std::fopen(run.output.c_str(), "wb");
    std::fprintf(out, "  0.0 0 0\n 1\n 1 2 3 4 5 6\n %14.6E %14.6E %14.6E %14.6E\n %d 0 0\n", 0.0,
                 L.side * L.spacing, 0.0, L.side * L.spacing, grains);
    std::FILE* cn = contacts > 0 ? std::fopen(run.contacts.c_str(), "wb") : nullptr;
    std::FILE* c2 = contacts > 0 ? std::fopen(run.contactSteps.c_str(), "wb") : nullptr;
    const int nelem = grains * perGrain;
    for (int s = 1; s <= steps; ++s) {
        std::fprintf(out, " %d\n", s);
        int e = 0;
        for (int g = 1; g <= grains; ++g) {
            std::fprintf(out, " %d 0 %d\n", g, perGrain);
            for (int j = 0; j < perGrain; ++j) {
                ++e;
                double x, y, r, a;
                discOf(g, j, perGrain, L, 0.05 * s, x, y, r, a);
                std::fprintf(out, " %d %12.5E %12.5E %12.5E %12.5E\n", e, r, x, y, a);
            }
        }
        if (cn) {
            const int n1 = contacts * 9 / 10;
            std::fprintf(c2, " %d %d %d\n", s, n1, contacts - n1);
            for (int i = 1; i <= contacts; ++i) {
                const int e1 = 1 + (i * 7919) % nelem;
                const int e2 = i > n1 ? 0 : 1 + (e1 % nelem);
                const double cx = (((e1 - 1) % L.side) + 1.0) * L.spacing;
                const double cy = (((e1 - 1) / L.side) % L.side + 0.5) * L.spacing;
                const double f = -(1.0 + std::fmod(i * 0.6180339887, 1.0) * 3.0) + (i % 50 == 0 ? 4.5 : 0);
                std::fprintf(cn, " %d %d %12.5E %12.5E %12.5E %12.5E %12.5E\n", e1, e2, cx, cy,
                             0.5 * (i % 7), f, 0.0);
            }
        }
    }
    std::fclose(out);
    if (cn) {
        std::fclose(cn);
        std::fclose(c2);
    }
    return run;
}

} // namespace granoscope::bench
