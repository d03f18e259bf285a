// SPDX-License-Identifier: MIT
#include "contacts/force_lines.h"

#include "io/processors.h"
#include "render/image_surface.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <thread>
#include <vector>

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

// Below this many elements and force lines a thread costs more than it saves;
// each band keeps at least this many rows.
constexpr int ParallelFrom = 4000;
constexpr int MinBandRows = 16;

void lineEndsOf(const ContactState& c, int i, double avrad, DrawPoints& p)
{
    const double ca = std::cos(c.angc[i]), sa = std::sin(c.angc[i]);
    p.xp1 = c.xc[i] - avrad * ca;
    p.yp1 = c.yc[i] - avrad * sa;
    p.xp2 = c.xc[i] + avrad * ca;
    p.yp2 = c.yc[i] + avrad * sa;
}

// Runs work(k) for k = 0..n-1, k = 0 on this thread and each other on one
// of its own; the first failure is thrown once all have ended.
template <class Work> void onThreads(int n, const Work& work)
{
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(n));
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(n - 1));
    const auto guarded = [&](int k) {
        try {
            work(k);
        } catch (...) {
            failures[static_cast<std::size_t>(k)] = std::current_exception();
        }
    };
    try {
        for (int k = 1; k < n; ++k)
            threads.emplace_back(guarded, k);
    } catch (...) {
        // No thread to be had: the bands not yet started are drawn here.
        for (int k = static_cast<int>(threads.size()) + 1; k < n; ++k)
            guarded(k);
    }
    guarded(0);
    for (std::thread& t : threads)
        t.join();
    for (const std::exception_ptr& f : failures)
        if (f)
            std::rethrow_exception(f);
}

SceneBand bandOf(const ImageSurface& b, const ImageSurface& picture, int k)
{
    SceneBand band;
    band.top = b.bandTop();
    band.bottom = b.bandBottom();
    const ViewWindow w = picture.window();
    band.windowTop = w.top;
    band.rowsPerUnit = picture.pixelHeight() / static_cast<double>(w.height);
    band.unit = picture.unit();
    band.drawWidth = picture.drawWidth();
    band.turnsAngles = k == 0;
    return band;
}

} // namespace

int frameDrawThreads(int threads, int elements, int contacts, int rows)
{
    if (threads <= 0)
        threads = usableProcessors();
    if (static_cast<long long>(elements) + std::max(contacts, 0) < ParallelFrom)
        return 1;
    return std::clamp(std::min(threads, rows / MinBandRows), 1, MaxDrawThreads);
}

void drawForceLines(Surface& s, const ContactState& c, double avrad, const SceneBand& band)
{
    releaseWideVectorState();
    const double reach = std::fabs(avrad);
    for (int i = 1; i <= c.ncont; ++i) {
        const ForceLineStyle st = forceLineStyle(c.fn[i], c.avfn, c.avfn0, c.ratio);
        if (band.outside(c.yc[i], reach, st.width))
            continue;
        DrawPoints p;
        lineEndsOf(c, i, avrad, p);
        s.setDrawWidth(st.width);
        s.line(static_cast<float>(p.xp1), static_cast<float>(p.yp1), static_cast<float>(p.xp2),
               static_cast<float>(p.yp2), st.colour);
    }
    s.setDrawWidth(1);
}

void drawSceneAndForceLines(Surface& s, ParticleModel& m, const SceneOptions& o,
                            const ContactState* contacts, double avrad, DrawPoints& p)
{
    auto* picture = dynamic_cast<ImageSurface*>(&s);
    const int lines = contacts ? contacts->ncont : 0;
    const int threads =
        picture ? frameDrawThreads(o.drawThreads, m.nelem, lines, picture->pixelHeight()) : 1;
    // The ink bands need every line of the scene in the fills' border colour.
    const bool fills = o.icolor == 1;
    if (threads <= 1 || (fills && picture->foreColor() != QBColor(0))) {
        drawScene(s, m, o, p);
        if (contacts)
            drawForceLines(s, *contacts, avrad, p);
        return;
    }
    // The scene: each band's lines on its own rows (as ink marks when the
    // grains are filled, the fills then made in their order), then the force
    // lines over it, band by band.
    picture->prepareBands(threads, fills);
    std::vector<DrawPoints> ends(static_cast<std::size_t>(threads), p);
    try {
        onThreads(threads, [&](int k) {
            drawScene(picture->band(k), m, o, ends[static_cast<std::size_t>(k)],
                      bandOf(picture->band(k), *picture, k));
        });
        picture->fillFromInk();
        if (fills || contacts) {
            picture->prepareBands(threads, false);
            onThreads(threads, [&](int k) {
                if (fills)
                    picture->composeInk(k);
                if (contacts)
                    drawForceLines(picture->band(k), *contacts, avrad,
                                   bandOf(picture->band(k), *picture, k));
            });
        }
    } catch (...) {
        picture->discardInk();
        throw;
    }
    picture->takePenFrom(fills, 0);
    p = ends[0];
    if (contacts && contacts->ncont >= 1) {
        lineEndsOf(*contacts, contacts->ncont, avrad, p);
        picture->setDrawWidth(1);
        picture->line(static_cast<float>(p.xp2), static_cast<float>(p.yp2),
                      static_cast<float>(p.xp2), static_cast<float>(p.yp2));
    }
}

} // namespace granoscope
