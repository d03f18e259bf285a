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
// The most threads one frame is drawn on.
inline constexpr int MaxDrawThreads = 64;

struct ForceLineStyle {
    int width;
    Rgb colour;
};

ForceLineStyle forceLineStyle(double fn, double avfn, double avfn0, float ratio);

void drawForceLines(Surface& s, const ContactState& c, double avrad, DrawPoints& p);

// DrawAll's two parts: the scene and, when `contacts` is given, the force
// network over it; the same pixels and line ends as drawScene followed by
// drawForceLines. On the picture's own surface (an ImageSurface) a large
// frame is drawn by o.drawThreads threads, each a band of the picture's rows
// (ImageSurface::prepareBands); a smaller one, unless o.drawThreads is 1,
// has its force lines drawn by a second thread on an overlay while the scene
// is drawn, and then laid over it, where the surface offers one.
void drawSceneAndForceLines(Surface& s, ParticleModel& m, const SceneOptions& o,
                            const ContactState* contacts, double avrad, DrawPoints& p);

// The bands drawSceneAndForceLines draws a frame of `elements` elements and
// `contacts` force lines in on a picture `rows` high, asked for `threads`: one
// for a frame too small to share, fewer where a band would be too thin. Asked
// for 0, it chooses: one below 200,000 elements and lines, else as many as
// the processors this process may use.
int frameDrawThreads(int threads, int elements, int contacts, int rows);

} // namespace granoscope
