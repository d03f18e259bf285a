// SPDX-License-Identifier: MIT
// The measures of the force network in the viewer: the parameters, the
// measures of the step in memory, and View > "Force chains" (after the View
// menu's divider), drawn over the picture, its exports and its movies.

#include "viewer/messages.h"
#include "viewer/viewer.h"

#include <algorithm>
#include <array>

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

Rgb chainColour(int chain)
{
    return ChainColours[static_cast<std::size_t>(std::max(chain - 1, 0)) % ChainColours.size()];
}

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
    if (drawCount_ > 0)
        clearAndDraw();
}

std::optional<StepMeasures> Viewer::currentMeasures() const
{
    if (controls_.contactOption == 1 || !file2_ || inputShown_)
        return std::nullopt;
    return measureStep(model_, contacts_, measureParameters());
}

void Viewer::drawForceChains(Surface& s) const
{
    if (!forceChains_)
        return;
    const std::optional<StepMeasures> m = currentMeasures();
    if (!m || m->chains == 0)
        return;
    const Rgb colour = s.foreColor();
    const int width = s.drawWidth();
    const int pixels = std::max(1, ChainWidth * s.pixelWidth() / PictureSize);
    s.setDrawWidth(pixels);
    for (std::size_t c = 0; c < m->chainList.size(); ++c) {
        const Rgb chainRgb = chainColour(static_cast<int>(c) + 1);
        for (const ChainMeasures::Link& l : m->chainList[c].links) {
            const GrainMeasures& g = m->grains[static_cast<std::size_t>(l.g)];
            s.line(static_cast<float>(g.x), static_cast<float>(g.y), static_cast<float>(g.x + l.bx),
                   static_cast<float>(g.y + l.by), chainRgb);
        }
    }
    s.setDrawWidth(width);
    s.setForeColor(colour);
}

} // namespace granoscope
