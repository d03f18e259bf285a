// SPDX-License-Identifier: MIT
#include "contacts/force_lines.h"

#include "io/processors.h"
#include "render/image_surface.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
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
// each band keeps at least this many rows. Left to choose, a frame goes into
// bands from LargeFrame on: below, the threads' start and the fills made after
// the lines cost about what the bands save (the 50,000-element frame draws in
// the same time on one thread and on two, and sooner on one under load); it
// draws its force lines on a second thread beside the scene from
// OverlayFrom force lines on.
constexpr int ParallelFrom = 4000;
constexpr long long LargeFrame = 200000;
constexpr int OverlayFrom = 2000;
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

// The force lines each band draws, found by the thread of each slice of the
// contacts: lists[slice * bands + band] holds, in their order, the lines of
// that slice that reach into that band, so that a band draws its lines in
// the one-thread order by going through the slices' lists one after another.
class LinesByBand {
  public:
    LinesByBand(const ContactState& c, double avrad, int bands)
        : c_(c), avrad_(avrad), bands_(bands),
          lists_(static_cast<std::size_t>(bands) * static_cast<std::size_t>(bands))
    {}

    void sort(int slice, const std::vector<SceneBand>& band)
    {
        const long long n = c_.ncont;
        const int from = static_cast<int>(1 + n * slice / bands_);
        const int to = static_cast<int>(n * (slice + 1) / bands_);
        const double reach = std::fabs(avrad_);
        auto* lists = &lists_[static_cast<std::size_t>(slice) * bands_];
        // The bands near the line's rows are asked; the rest lie farther off.
        const SceneBand& first = band.front();
        const double rows = band.back().bottom;
        const auto near = [&](double row) {
            const double at = std::floor(row * bands_ / rows);
            return at < 0 ? 0 : at >= bands_ - 1 ? bands_ - 1 : static_cast<int>(at);
        };
        for (int i = from; i <= to; ++i) {
            const int width = forceLineStyle(c_.fn[i], c_.avfn, c_.avfn0, c_.ratio).width;
            const double y = c_.yc[i];
            const double a = (y - reach - first.windowTop) * first.rowsPerUnit;
            const double b = (y + reach - first.windowTop) * first.rowsPerUnit;
            // The pen and more, as SceneBand::outside() allows for it.
            const double margin = 2.0 * width * first.unit + 8 +
                                  (std::fabs(y) + reach) * std::fabs(first.rowsPerUnit) * 0x1p-19;
            int low = 0, high = bands_ - 1;
            if (std::isfinite(a) && std::isfinite(b)) {
                low = std::max(0, near(std::min(a, b) - margin) - 1);
                high = std::min(bands_ - 1, near(std::max(a, b) + margin) + 1);
            }
            for (int k = low; k <= high; ++k)
                if (!band[static_cast<std::size_t>(k)].outside(y, reach, width))
                    lists[k].push_back(i);
        }
    }

    void draw(Surface& s, int b) const
    {
        releaseWideVectorState();
        for (int slice = 0; slice < bands_; ++slice) {
            for (const int i : lists_[static_cast<std::size_t>(slice) * bands_ + b]) {
                const ForceLineStyle st = forceLineStyle(c_.fn[i], c_.avfn, c_.avfn0, c_.ratio);
                DrawPoints p;
                lineEndsOf(c_, i, avrad_, p);
                s.setDrawWidth(st.width);
                s.line(static_cast<float>(p.xp1), static_cast<float>(p.yp1),
                       static_cast<float>(p.xp2), static_cast<float>(p.yp2), st.colour);
            }
        }
        s.setDrawWidth(1);
    }

  private:
    const ContactState& c_;
    double avrad_;
    int bands_;
    std::vector<std::vector<int>> lists_;
};

// The scene, and the force lines when `contacts` is given, on a layer of
// their own by a second thread where the surface offers one. Force lines only
// overwrite pixels, never read them: laid over the scene, they leave the
// pixels of drawing them after it. Each line sets all four line ends, so the
// last one's are kept.
void drawBeside(Surface& s, ParticleModel& m, const SceneOptions& o, const ContactState* contacts,
                double avrad, DrawPoints& p)
{
    Surface* layer = contacts ? s.beginOverlay() : nullptr;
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

} // namespace

int frameDrawThreads(int threads, int elements, int contacts, int rows)
{
    const long long work = static_cast<long long>(std::max(elements, 0)) + std::max(contacts, 0);
    if (threads <= 0) {
        if (work < LargeFrame)
            return 1;
        threads = usableProcessors();
    }
    if (work < ParallelFrom)
        return 1;
    return std::clamp(std::min(threads, rows / MinBandRows), 1, MaxDrawThreads);
}

void drawSceneAndForceLines(Surface& s, ParticleModel& m, const SceneOptions& o,
                            const ContactState* contacts, double avrad, DrawPoints& p)
{
    auto* picture = dynamic_cast<ImageSurface*>(&s);
    const int count = contacts ? contacts->ncont : 0;
    const int threads =
        picture ? frameDrawThreads(o.drawThreads, m.nelem, count, picture->pixelHeight()) : 1;
    // The ink bands need every line of the scene in the fills' border colour.
    const bool fills = o.icolor == 1;
    if (threads <= 1 || (fills && picture->foreColor() != QBColor(0))) {
        const bool beside = o.drawThreads != 1 && contacts && contacts->ncont >= OverlayFrom &&
                            (o.drawThreads > 1 || usableProcessors() > 1);
        drawBeside(s, m, o, beside ? contacts : nullptr, avrad, p);
        if (contacts && !beside)
            drawForceLines(s, *contacts, avrad, p);
        return;
    }
    // The scene: each band's lines on its own rows (as ink marks when the
    // grains are filled, the fills then made in their order), then the force
    // lines over it, band by band.
    picture->prepareBands(threads, fills);
    std::vector<SceneBand> bands;
    for (int k = 0; k < threads; ++k)
        bands.push_back(bandOf(picture->band(k), *picture, k));
    std::vector<DrawPoints> ends(static_cast<std::size_t>(threads), p);
    std::optional<LinesByBand> lines;
    if (contacts)
        lines.emplace(*contacts, avrad, threads);
    try {
        onThreads(threads, [&](int k) {
            drawScene(picture->band(k), m, o, ends[static_cast<std::size_t>(k)],
                      bands[static_cast<std::size_t>(k)]);
            if (lines)
                lines->sort(k, bands);
        });
        picture->fillFromInk();
        if (fills || lines) {
            picture->prepareBands(threads, false);
            onThreads(threads, [&](int k) {
                if (fills)
                    picture->composeInk(k);
                if (lines)
                    lines->draw(picture->band(k), k);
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
