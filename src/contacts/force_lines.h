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
// The same on the surface of one band, leaving out the lines wholly outside
// its rows; the line ends are left as they were.
void drawForceLines(Surface& s, const ContactState& c, double avrad, const SceneBand& band);

// DrawAll's two parts: the scene and, when `contacts` is given, the force
// network over it; the same pixels and line ends as drawScene followed by
// drawForceLines. On the picture's own surface (an ImageSurface) a large
// frame is drawn by o.drawThreads threads, each a band of the picture's rows
// (ImageSurface::prepareBands), to the same pixels.
void drawSceneAndForceLines(Surface& s, ParticleModel& m, const SceneOptions& o,
                            const ContactState* contacts, double avrad, DrawPoints& p);

// The threads drawSceneAndForceLines takes for a frame of `elements` elements
// and `contacts` force lines on a picture `rows` high, asked for `threads`
// (0: as many as the processors this process may use): one for a frame too
// small to share.
int frameDrawThreads(int threads, int elements, int contacts, int rows);

} // namespace granoscope
