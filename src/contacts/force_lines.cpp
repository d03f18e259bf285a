// SPDX-License-Identifier: MIT
#include "contacts/force_lines.h"

#include <cmath>
#include <exception>
#include <thread>

namespace granoscope {

ForceLineStyle forceLineStyle(double fn, double avfn, double avfn0, float ratio)
{
    const Rgb red = QBColor(12), blue = QBColor(9);
    if (avfn0 == 0)
        return {fn > static_cast<double>(ratio) * avfn ? 2 : 1, red};
    const double scaled = std::floor(static_cast<double>(ratio) * (fn / avfn0));
    if (!std::isfinite(scaled))
        return {std::isnan(scaled) ? 1 : MaxPenWidth, scaled < 0 ? blue : red};
    double w = scaled == 0 ? 1 : scaled;
    Rgb colour = red;
    if (w < 0) {
        w = -w;
        colour = blue;
    }
    return {w > MaxPenWidth ? MaxPenWidth : static_cast<int>(w), colour};
}

void drawForceLines(Surface& s, const ContactState& c, double avrad, DrawPoints& p)
{
    releaseWideVectorState();
    for (int i = 1; i <= c.ncont; ++i) {
        const double ca = std::cos(c.angc[i]), sa = std::sin(c.angc[i]);
        p.xp1 = c.xc[i] - avrad * ca;
        p.yp1 = c.yc[i] - avrad * sa;
        p.xp2 = c.xc[i] + avrad * ca;
        p.yp2 = c.yc[i] + avrad * sa;
        const ForceLineStyle st = forceLineStyle(c.fn[i], c.avfn, c.avfn0, c.ratio);
        s.setDrawWidth(st.width);
        s.line(static_cast<float>(p.xp1), static_cast<float>(p.yp1), static_cast<float>(p.xp2),
               static_cast<float>(p.yp2), st.colour);
    }
    s.setDrawWidth(1);
}

namespace {

// Below this many contacts a second thread costs more than it saves.
constexpr int ParallelFrom = 2000;

bool twoCores()
{
    static const bool many = std::thread::hardware_concurrency() >= 2;
    return many;
}

} // namespace

void drawSceneAndForceLines(Surface& s, ParticleModel& m, const SceneOptions& o,
                            const ContactState* contacts, double avrad, DrawPoints& p)
{
    // Force lines only overwrite pixels, never read them: drawn on a layer of
    // their own and laid over the scene, they leave the pixels of drawing them
    // after it. Each line sets all four line ends, so the last one's are kept.
    const bool parallel = contacts && contacts->ncont >= ParallelFrom && twoCores();
    Surface* layer = parallel ? s.beginOverlay() : nullptr;
    if (!layer) {
        drawScene(s, m, o, p);
        if (contacts)
            drawForceLines(s, *contacts, avrad, p);
        return;
    }
    DrawPoints lineEnds = p;
    std::exception_ptr failure;
    std::thread lines([&] {
        try {
            drawForceLines(*layer, *contacts, avrad, lineEnds);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    try {
        drawScene(s, m, o, p);
    } catch (...) {
        lines.join();
        throw;
    }
    lines.join();
    if (failure)
        std::rethrow_exception(failure);
    s.mergeOverlay();
    p = lineEnds;
}

} // namespace granoscope
