// SPDX-License-Identifier: MIT
#pragma once
// The force network: one line per contact through its contact point, its width
// following the force relative to step 1's mean and its colour the force's sign.

#include "contacts/contact_state.h"
#include "render/scene_renderer.h"
#include "render/surface.h"

namespace granoscope {

// The widest pen: the pen width is a 16-bit quantity.
inline constexpr int MaxPenWidth = 32767;

struct ForceLineStyle {
    int width;
    Rgb colour;
};

ForceLineStyle forceLineStyle(double fn, double avfn, double avfn0, float ratio);

void drawForceLines(Surface& s, const ContactState& c, double avrad, DrawPoints& p);

// DrawAll's two parts: the scene and, when `contacts` is given, the force
// network over it; the same pixels and line ends as drawScene followed by
// drawForceLines. On the picture's own surface the force lines are drawn on
// an overlay by a second thread while the scene is drawn, and then laid over it,
// where the surface offers one.
void drawSceneAndForceLines(Surface& s, ParticleModel& m, const SceneOptions& o,
                            const ContactState* contacts, double avrad, DrawPoints& p);

} // namespace granoscope
