// SPDX-License-Identifier: MIT
#pragma once
// DrawAll's scene: walls, discs as polygons or merged grain outlines,
// segments, periodic copies, numbers, fills and rotation bars. The force lines
// come from the contact layer after this.

#include "model/particle_model.h"
#include "render/surface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace granoscope {

struct SceneOptions {
    bool normal = false;  // View > Combined circle view > "normal" checked
    bool combined = true; // "combined" checked
    bool elementNumbers = false;
    bool grainNumbers = false;
    bool bar = false; // angle indication bar "ON"
    int iperi = 0;
    float widpbx = 0;
    std::vector<int> igexc; // the exception list, entries 1..ngexc
    int icolor = 1;
    bool grainSelect = false;
    const std::vector<std::int16_t>* isel = nullptr;
    // View > "Colour grains by": the fill colour of grain g at index g (0
    // there, or no table: the fill of every grain as without it).
    const std::vector<Rgb>* grainFill = nullptr;
    double sw0 = WindowPictureSize, sh0 = WindowPictureSize;
    // Corners worked out four directions at a time where the processor has
    // AVX2; off, two at a time. The corners are the same to the bit.
    bool wideVectors = true;
    // Threads that draw the scene and the force lines of one frame on the
    // picture's own surface, each a band of its rows; 0: as many as the
    // processors this process may use. The picture is the same for any number.
    int drawThreads = 0;
};

// One band of a picture that several threads draw at once (see
// ImageSurface::prepareBands): drawing on the band's surface leaves out what
// lies wholly outside its rows, which the surface would not set anyway.
struct SceneBand {
    double top = 0, bottom = 0;            // the band's picture rows [top, bottom)
    double windowTop = 0, rowsPerUnit = 1; // row = (y - windowTop) * rowsPerUnit
    double unit = 1;                       // pen pixels per unit of drawing width
    int drawWidth = 1;                     // the pen of the scene's lines
    bool turnsAngles = true;               // this band's scene writes angref

    // Whether everything drawn within `reach` (user units) of height y with a
    // pen of `width` lies outside the band. Generous: a corner is rounded to
    // single precision before it is mapped; no number is never outside.
    bool outside(double y, double reach, int width) const
    {
        const double a = (y - reach - windowTop) * rowsPerUnit;
        const double b = (y + reach - windowTop) * rowsPerUnit;
        const double margin =
            width * unit + 3 + (std::fabs(y) + std::fabs(reach)) * std::fabs(rowsPerUnit) * 0x1p-20;
        return std::max(a, b) + margin < top || std::min(a, b) - margin >= bottom;
    }
};

// The line ends that persist from element to element and from call to call:
// a rotation bar starts where the last circle, segment or force line ended.
struct DrawPoints {
    double xp1 = 0, yp1 = 0, xp2 = 0, yp2 = 0;
};

inline constexpr double ProgramPi = 3.14159265;
inline constexpr Rgb GrainFillColour = RGB(255, 230, 128);

// An element's reference angle after the element is drawn at `ang`: a whole
// turn further once the element lies more than a quarter turn from it. A
// select rather than a branch: which elements turn past 90 degrees is as good
// as random, and a mispredicted branch per element costs more than the store.
inline double turnedReference(double ref, double ang)
{
    const double d = ang - ref;
    const double turned = ref + (d > 0 ? 2 * ProgramPi : -2 * ProgramPi);
    return std::fabs(d) / ProgramPi * 180 > 90 ? turned : ref;
}

// What drawing the scene does to the reference angles, without drawing: the
// angles of every element the scene shows (under "grain select", `isel`
// given, those marked as in a strong contact) are turned as above.
void turnReferenceAngles(ParticleModel& m, const std::vector<std::int16_t>* isel);

// Draws the scene onto the surface without clearing it. Writes only angref,
// as turnReferenceAngles does.
void drawScene(Surface& s, ParticleModel& m, const SceneOptions& o, DrawPoints& p);
// The same on the surface of one band: the pixels of the band's rows and the
// line ends are those of drawScene; angref is written where band.turnsAngles.
void drawScene(Surface& s, ParticleModel& m, const SceneOptions& o, DrawPoints& p,
               const SceneBand& band);

} // namespace granoscope
