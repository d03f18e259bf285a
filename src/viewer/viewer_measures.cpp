// SPDX-License-Identifier: MIT
// The measures of the force network in the viewer: the parameters, the
// measures of the step in memory, and View > "Force chains" (after the View
// menu's divider), drawn over the picture, its exports and its movies.

#include "model/number_stream.h"
#include "model/number_text.h"
#include "viewer/messages.h"
#include "viewer/viewer.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace granoscope {

namespace {

// A qualitative palette that stays apart for colour-blind eyes (Okabe and
// Ito), without its yellow, which fades on the white ground.
constexpr std::array<Rgb, 7> ChainColours = {
    RGB(230, 159, 0), RGB(86, 180, 233),  RGB(0, 158, 115), RGB(0, 114, 178),
    RGB(213, 94, 0),  RGB(204, 121, 167), RGB(0, 0, 0),
};

// The width of a chain's line in the window's 533-pixel picture.
constexpr int ChainWidth = 4;

} // namespace

// Chains count from 1 and the seven colours repeat: chain 1 takes index 0, chain 7 index 6 and
// chain 8 index 0 again. The max keeps 0 and negative numbers from wrapping to a huge unsigned
// index.
Rgb chainColour(int chain)
{
    return ChainColours[static_cast<std::size_t>(std::max(chain - 1, 0)) % ChainColours.size()];
}

namespace {

// A colour for the fill table, where 0 stands for "no colour of its own":
// black becomes 1, black to the eye.
Rgb fillColour(Rgb c)
{
    // The seventh chain colour is pure black, so without this a grain of chain 7 would count as
    // having no colour.
    return c == 0 ? RGB(0, 0, 1) : c;
}

} // namespace

void Viewer::toggleForceChains()
{
    setForceChains(!forceChains_);
}

void Viewer::setForceChains(bool on)
{
    forceChains_ = on;
    controls_.mForceChains = on;
    if (on)
        logMeasureParametersOnce();
    // Before the first drawing there is no picture to renew, so only the setting is kept.
    if (drawCount_ > 0)
        clearAndDraw();
}

namespace {

// Half of the cache key, next to the read count. The comparison is exact, so even the smallest
// change to a parameter makes the step be measured again.
bool sameParameters(const MeasureParameters& a, const MeasureParameters& b)
{
    return a.k == b.k && a.ks == b.ks && a.alpha == b.alpha && a.m == b.m && a.ratio == b.ratio &&
           a.wx == b.wx && a.wy == b.wy;
}

} // namespace

// The measures of the step a playback tick (or the export) has just read are
// taken on a thread of their own while the picture is drawn: the worker only
// reads the model and the contacts, which the drawing does not change (it
// turns reference angles only), and writes the cache, which nothing reads
// before finishMeasures() has waited for it. Its result is the very value
// stepMeasures() would compute, for the step shown and the parameters as
// they stood when the step was taken.
void Viewer::startMeasures()
{
    // A joinable thread is one that finishMeasures() has not yet joined. Assigning a new thread
    // over it would terminate the program.
    if (measuresWorker_.joinable() || !file2_ || inputShown_ || !measuresWanted())
        return;
    const MeasureParameters p = measureParameters();
    MeasuresCache& c = measuresCache_;
    if (c.reads == contactsReads_ && sameParameters(c.parameters, p))
        return;
    // The key is written here, before the thread starts, so it already names the new step while
    // the measures may still be the old ones. That is why readers must go through finishMeasures()
    // first.
    c.parameters = p;
    c.reads = contactsReads_;
    measuresFailed_ = false;
    measuresWorker_ = std::thread([this, p] {
        try {
            measuresCache_.measures = measureStep(model_, contacts_, p);
        } catch (...) {
            // An exception that left the thread function would end the program, so it becomes a
            // flag, which finishMeasures() reads after the join.
            measuresFailed_ = true; // measured again when asked for
        }
    });
}

// Waits for the worker, if there is one. The join also makes the worker's writes to the cache and
// to measuresFailed_ visible to this thread.
void Viewer::finishMeasures() const
{
    if (!measuresWorker_.joinable())
        return;
    measuresWorker_.join();
    // The key was set before the work failed, so it would vouch for stale measures. Spoiling the
    // count makes stepMeasures() compute again on the calling thread, where an exception can reach
    // the caller.
    if (measuresFailed_)
        measuresCache_.reads = -1;
}

// Delivers what contactsTaken() put off while holdMeasures_ was set. The flag is cleared before
// the host is called, so one held step is told once even if the call throws.
void Viewer::tellHeldMeasures()
{
    if (!measuresHeld_)
        return;
    measuresHeld_ = false;
    if (host_.wantsMeasures())
        host_.measuresRead(model_.istep, *stepMeasures());
}

// Returns the cached measures if both the read count and the parameters still match, and otherwise
// computes them here. The pointer leads into the cache, so the next measurement replaces what it
// shows.
const StepMeasures* Viewer::stepMeasures() const
{
    finishMeasures();
    const MeasureParameters p = measureParameters();
    MeasuresCache& c = measuresCache_;
    if (c.reads != contactsReads_ || !sameParameters(c.parameters, p)) {
        // The measures come before the key: if measureStep() throws, the old key stays and does
        // not claim the new step.
        c.measures = measureStep(model_, contacts_, p);
        c.parameters = p;
        c.reads = contactsReads_;
    }
    return &c.measures;
}

// Unlike stepMeasures(), this can return null: with contacts off, without an output file, or while
// an input file is shown.
const StepMeasures* Viewer::currentMeasures() const
{
    if (controls_.contactOption == 1 || !file2_ || inputShown_)
        return nullptr;
    return stepMeasures();
}

// Decides whether startMeasures() is worth a thread. Colourings 1 to 3 draw on the step's
// measures; 4 and 5 need only the positions and angles of the model.
bool Viewer::measuresWanted() const
{
    return controls_.contactOption != 1 &&
           (forceChains_ || (controls_.grainColouring >= 1 && controls_.grainColouring <= 3) ||
            host_.wantsMeasures());
}

void Viewer::drawForceChains(Surface& s) const
{
    if (!forceChains_)
        return;
    if (controls_.contactOption == 1 || !file2_ || inputShown_)
        return;
    const StepMeasures* m = stepMeasures();
    if (m->chains == 0)
        return;
    const Rgb colour = s.foreColor();
    const int width = s.drawWidth();
    // The width grows with the picture: one twice as wide as PictureSize gets 8 pixels instead of
    // 4. The integer division gives 0 for very small pictures, hence the minimum of 1.
    const int pixels = std::max(1, ChainWidth * s.pixelWidth() / PictureSize);
    s.setDrawWidth(pixels);
    for (std::size_t c = 0; c < m->chainList.size(); ++c) {
        const Rgb chainRgb = chainColour(static_cast<int>(c) + 1);
        for (const ChainMeasures::Link& l : m->chainList[c].links) {
            const GrainMeasures& g = m->grains[static_cast<std::size_t>(l.g)];
            // A link ends at an offset from its grain g, not at a position looked up for the other
            // grain.
            s.line(static_cast<float>(g.x), static_cast<float>(g.y), static_cast<float>(g.x + l.bx),
                   static_cast<float>(g.y + l.by), chainRgb);
        }
    }
    s.setDrawWidth(width);
    s.setForeColor(colour);
}

namespace {

// Viridis at nine equal steps, and a blue-white-red diverging map (ColorBrewer
// RdBu reversed); colours between them are interpolated.
constexpr std::array<Rgb, 9> Viridis = {
    RGB(68, 1, 84),    RGB(71, 45, 123), RGB(59, 82, 139),  RGB(44, 114, 142), RGB(33, 145, 140),
    RGB(40, 174, 128), RGB(94, 201, 98), RGB(173, 220, 48), RGB(253, 231, 37),
};
// The count is odd so that there is a middle entry, the near-white one: t = 0.5 gives 0.5 * 6 = 3,
// exactly index 3.
constexpr std::array<Rgb, 7> Diverging = {
    RGB(33, 102, 172),  RGB(103, 169, 207), RGB(209, 229, 240), RGB(247, 247, 247),
    RGB(253, 219, 199), RGB(239, 138, 98),  RGB(178, 24, 43),
};
// For particles that belong to no chain. It must not be 0, which the fill table reads as no
// colour.
constexpr Rgb NoChainColour = RGB(225, 225, 225);

// Places t between two neighbouring entries and blends each colour part on its own. In the
// nine-entry map t = 0.3 becomes 2.4, which is entry 2 plus 0.4 of the way to entry 3: red 59 and
// 44 give 53. A t that is not finite counts as 0.
template <std::size_t N> Rgb mapColour(const std::array<Rgb, N>& map, double t)
{
    t = std::clamp(std::isfinite(t) ? t : 0.0, 0.0, 1.0) * (N - 1);
    // At t = 1 the index would be the last entry, with no neighbour after it. Capped at N - 2, the
    // fraction becomes 1 and yields that last entry.
    const std::size_t i = std::min(static_cast<std::size_t>(t), N - 2);
    const double f = t - static_cast<double>(i);
    const auto part = [&](int shift) {
        const double a = (map[i] >> shift) & 255, b = (map[i + 1] >> shift) & 255;
        return static_cast<int>(std::lround(a + (b - a) * f));
    };
    return fillColour(RGB(part(16), part(8), part(0)));
}

// The centre of grain g by the area rule (the plain mean without area).
std::array<double, 2> centreOf(const ParticleModel& m, int first, int last)
{
    double a = 0, sx = 0, sy = 0, mx = 0, my = 0;
    for (int e = first; e <= last; ++e) {
        // Pi is left out because it cancels in the division. Radii 1 and 2 at x = 0 and 5 weigh 1
        // and 4, so the centre lies at 20 / 5 = 4, not at the plain mean of 2.5. Callers pass at
        // least one element, so n is not 0.
        const double w = m.rad[e] * m.rad[e];
        a += w;
        sx += w * m.xe[e];
        sy += w * m.ye[e];
        mx += m.xe[e];
        my += m.ye[e];
    }
    const int n = last - first + 1;
    return a > 0 ? std::array{sx / a, sy / a} : std::array{mx / n, my / n};
}

} // namespace

void Viewer::setGrainColouring(int choice)
{
    controls_.grainColouring = std::clamp(choice, 0, 5);
    if (choice >= 1 && choice <= 3)
        logMeasureParametersOnce();
    if (drawCount_ > 0)
        clearAndDraw();
}

// Stores each grain's angle and centre as the reference for colourings 4 and 5. loadFirstStep()
// calls it after reading the step and before drawing, so a rewind sets the reference anew.
void Viewer::keepFirstStep()
{
    const int ng1 = std::min<int>(model_.ng1, static_cast<int>(model_.nelg.size()) - 1);
    firstAng_.assign(static_cast<std::size_t>(std::max(ng1, 0)) + 1, 0.0);
    firstX_ = firstY_ = firstAng_;
    // Elements lie grain after grain, counted from 1: with 3 and 2 elements, grain 1 owns 1 to 3
    // and grain 2 owns 4 and 5. So e must advance even past a grain that is skipped.
    int e = 1;
    for (int g = 1; g <= ng1; ++g) {
        const int n = std::max<int>(model_.nelg[g], 0);
        if (n > 0 && e + n - 1 < static_cast<int>(model_.rad.size())) {
            firstAng_[g] = model_.ang[e];
            const auto c = centreOf(model_, e, e + n - 1);
            firstX_[g] = c[0];
            firstY_[g] = c[1];
        }
        e += n;
    }
}

// Builds one value per grain, finds their range and maps it to colours. An empty fill means no
// colouring, and drawColourBar() then draws no bar.
Viewer::GrainColours Viewer::grainColours() const
{
    GrainColours out;
    const int choice = controls_.grainColouring;
    if (choice == 0 || !file2_ || inputShown_)
        return out;
    const int ng1 = std::min<int>(model_.ng1, static_cast<int>(model_.nelg.size()) - 1);
    std::vector<double> value(static_cast<std::size_t>(std::max(ng1, 0)) + 1, 0.0);
    // Marks grains that have a value, since 0 is itself a valid value. Unmarked grains stay out of
    // the range and keep fill 0.
    std::vector<char> has(value.size(), 0);
    if (choice <= 3) {
        if (controls_.contactOption == 1)
            return out;
        const StepMeasures& m = *stepMeasures();
        // Chains are categories, not amounts, so their colours are set directly and no range is
        // computed.
        if (choice == 3) {
            out.fill.assign(value.size(), 0);
            for (int g = 1; g <= ng1 && g < static_cast<int>(m.grains.size()); ++g)
                if (m.grains[g].particle)
                    out.fill[g] = m.grains[g].chain ? fillColour(chainColour(m.grains[g].chain))
                                                    : NoChainColour;
            out.title = "chain";
            return out;
        }
        for (int g = 1; g <= ng1 && g < static_cast<int>(m.grains.size()); ++g) {
            const GrainMeasures& gm = m.grains[g];
            if (!gm.particle || (choice == 2 && !gm.hasStress))
                continue;
            value[g] = choice == 1 ? gm.contacts : std::abs(gm.s);
            has[g] = 1;
        }
        out.title = choice == 1 ? "contacts" : "|s_g|";
    } else {
        // The reference arrays are indexed by grain, so a reference for a different number of
        // grains cannot be used.
        if (static_cast<int>(firstAng_.size()) != ng1 + 1)
            return out;
        const MeasureParameters p = measureParameters();
        int e = 1;
        for (int g = 1; g <= ng1; ++g) {
            const int n = std::max<int>(model_.nelg[g], 0);
            if (n > 0 && e + n - 1 < static_cast<int>(model_.rad.size())) {
                if (choice == 4) {
                    value[g] = model_.ang[e] - firstAng_[g];
                } else {
                    const auto c = centreOf(model_, e, e + n - 1);
                    double dx = c[0] - firstX_[g], dy = c[1] - firstY_[g];
                    // Takes out whole periods, so a grain that leaves on one side and returns on
                    // the other does not seem to jump. With wx = 10, a move from 9.8 to 0.1 gives
                    // -9.7, which becomes 0.3. A real move beyond half a period folds back as
                    // well.
                    if (p.wx > 0)
                        dx -= p.wx * std::round(dx / p.wx);
                    if (p.wy > 0)
                        dy -= p.wy * std::round(dy / p.wy);
                    value[g] = std::sqrt(dx * dx + dy * dy);
                }
                has[g] = 1;
            }
            e += n;
        }
        out.title =
            choice == 4 ? "rotation since the first step" : "displacement since the first step";
        out.diverging = choice == 4;
    }
    bool any = false;
    for (std::size_t g = 1; g < value.size(); ++g)
        if (has[g]) {
            out.lo = any ? std::min(out.lo, value[g]) : value[g];
            out.hi = any ? std::max(out.hi, value[g]) : value[g];
            any = true;
        }
    if (!any)
        return out;
    // Makes the range symmetric: -0.2 to 0.5 becomes -0.5 to 0.5, which puts 0 at the middle of
    // the map.
    if (out.diverging) {
        const double most = std::max(std::abs(out.lo), std::abs(out.hi));
        out.lo = -most;
        out.hi = most;
    } else if (choice != 1) {
        // Stress and displacement scales start at 0, while contact counts start at the smallest
        // count present.
        out.lo = std::min(out.lo, 0.0);
    }
    // Avoids a division by zero when the values are equal: if each grain has 4 contacts, t is 0
    // and they share the map's first colour.
    const double span = out.hi > out.lo ? out.hi - out.lo : 1;
    out.fill.assign(value.size(), 0);
    for (std::size_t g = 1; g < value.size(); ++g)
        if (has[g])
            out.fill[g] = out.diverging ? mapColour(Diverging, (value[g] - out.lo) / span)
                                        : mapColour(Viridis, (value[g] - out.lo) / span);
    return out;
}

void Viewer::drawColourBar(Surface& s, const GrainColours& c) const
{
    if (c.fill.empty() || controls_.grainColouring == 3)
        return;
    // In the pixels of the window's 533-pixel picture, bottom left.
    const ViewWindow w = s.window();
    // Both directions use the scale of the width, so the bar keeps its proportions when the height
    // differs. In a picture of twice PictureSize the left margin of 8 becomes 16 pixels.
    const double scale = s.pixelWidth() / static_cast<double>(PictureSize);
    const auto x = [&](double px) {
        return static_cast<float>(w.left + px * scale / s.pixelWidth() * w.width);
    };
    const auto y = [&](double py) {
        return static_cast<float>(w.top + py * scale / s.pixelHeight() * w.height);
    };
    const double left = 8, width = 160, top = PictureSize - 46, height = 12;
    const Rgb fore = s.foreColor();
    s.fillBox(x(left - 4), y(top - 18), x(left + width + 4), y(top + height + 18), QBColor(15));
    constexpr int Slices = 32;
    for (int k = 0; k < Slices; ++k) {
        // Each slice takes the colour at its middle, so the first is drawn for t = 1/64 and the
        // last for 63/64.
        const double t = (k + 0.5) / Slices;
        const Rgb colour = c.diverging ? mapColour(Diverging, t) : mapColour(Viridis, t);
        s.fillBox(x(left + width * k / Slices), y(top), x(left + width * (k + 1) / Slices),
                  y(top + height), colour);
    }
    s.setForeColor(QBColor(0));
    s.setFontSize(ForceKeyLayout::FontPoints);
    s.printText(x(left), y(top - 16), c.title);
    s.printText(x(left), y(top + height + 2), generalNumber(c.lo, 4, ExponentLetter::Lower));
    const std::string hi = generalNumber(c.hi, 4, ExponentLetter::Lower);
    // Right-aligns the upper limit by allowing 6 picture pixels per character, an estimate rather
    // than a measured width: six characters start 36 before the bar's end.
    s.printText(x(left + width - 6.0 * static_cast<double>(hi.size())), y(top + height + 2), hi);
    s.setForeColor(fore);
}

// Asks for four parameters in turn, working on a copy. An empty answer or a refused one ends the
// questions, and the earlier answers are dropped with the copy.
void Viewer::askMeasureParameters()
{
    MeasureParameters p = measureParameters_;
    const struct {
        std::string_view prompt;
        bool whole;
        double value;
        void (*set)(MeasureParameters&, double);
    } asks[] = {
        {msg::RattlerPrompt, true, static_cast<double>(p.k),
         [](MeasureParameters& q, double v) { q.k = static_cast<int>(v); }},
        {msg::ChainStressPrompt, false, p.ks, [](MeasureParameters& q, double v) { q.ks = v; }},
        {msg::ChainAnglePrompt, false, p.alpha,
         [](MeasureParameters& q, double v) { q.alpha = v; }},
        {msg::ChainMinPrompt, true, static_cast<double>(p.m),
         [](MeasureParameters& q, double v) { q.m = static_cast<int>(v); }},
    };
    for (const auto& a : asks) {
        const std::string answer = ask(std::string(a.prompt), shortNumber(a.value));
        if (answer.empty())
            return;
        const std::optional<double> v = parseDecimal(answer);
        std::string reason;
        // The limit of 1e9 keeps whole numbers within int for the casts in the table; beyond int
        // the conversion would be undefined.
        if (!v || !std::isfinite(*v) || (a.whole && (*v != std::floor(*v) || std::abs(*v) > 1e9))) {
            reason = a.whole ? "not a whole number" : "not a number";
        } else {
            // The answer is set before the check, which therefore sees it together with the
            // earlier answers and the old values of the questions still to come.
            a.set(p, *v);
            reason = checkMeasureParameters(p);
        }
        if (!reason.empty()) {
            logMessage(msg::measureParameterRefused(answer, reason));
            host_.beep();
            return;
        }
    }
    // Reached only when all four answers have passed, so the parameters change together or not at
    // all.
    setMeasureParameters(p);
    logMeasureParametersOnce();
    if (drawCount_ > 0)
        clearAndDraw();
}

} // namespace granoscope
