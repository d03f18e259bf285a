// SPDX-License-Identifier: MIT
#pragma once
// A contact record from what a source gives: the two particles, the force
// (as a vector on the first particle or as the normal force alone) and,
// when known, the contact point and the normal. What is missing is derived
// from the two centres and radii, as docs/import.md describes.

#include "import/run_writer.h"

#include <array>
#include <cmath>
#include <optional>

namespace granoscope {

struct ContactSource {
    int e1 = 0, e2 = 0; // element numbers, from 1
    // Force on the first particle (fx, fy), or the normal force fn alone
    // (compression positive) with an optional tangential force ft.
    bool vector = false;
    double fx = 0, fy = 0;
    double fn = 0, ft = 0;
    std::optional<std::array<double, 2>> point;  // contact point
    std::optional<std::array<double, 2>> normal; // from the first particle towards the second
};

// p1, p2: the two particles. The normal (first towards second) is the given
// one, made a unit vector, or the unit vector between the centres (along x
// when they coincide); the normal force is the force on the first particle
// against it, so that compression is positive; the contact point is the given
// one or the middle of the overlap (of the gap) on the line of centres.
// With a periodic length `wrapX` (`wrapY`) above 0, the second particle is
// the first's nearest image across that side.
inline ImportedContact makeContact(const ContactSource& s, const ImportedElement& p1,
                                   const ImportedElement& p2, double wrapX = 0, double wrapY = 0)
{
    double dx = p2.x - p1.x, dy = p2.y - p1.y; // first towards second
    if (wrapX > 0)
        dx -= wrapX * std::nearbyint(dx / wrapX);
    if (wrapY > 0)
        dy -= wrapY * std::nearbyint(dy / wrapY);
    double ux = dx, uy = dy;
    if (s.normal) {
        ux = (*s.normal)[0];
        uy = (*s.normal)[1];
    }
    const double len = std::sqrt(ux * ux + uy * uy);
    if (len > 0) {
        ux /= len;
        uy /= len;
    } else {
        ux = 1;
        uy = 0;
    }
    ImportedContact c;
    c.e1 = s.e1;
    c.e2 = s.e2;
    c.angc = std::atan2(uy, ux);
    // The unit vector from the second particle towards the first is (-ux, -uy).
    if (s.vector) {
        c.fn = -(s.fx * ux + s.fy * uy);
        c.ft = s.fx * uy - s.fy * ux; // along (-ux, -uy) turned a quarter turn counter-clockwise
    } else {
        c.fn = s.fn;
        c.ft = s.ft;
    }
    if (s.point) {
        c.xc = (*s.point)[0];
        c.yc = (*s.point)[1];
    } else {
        const double d = std::hypot(dx, dy);
        const double reach = p1.rad - 0.5 * (p1.rad + p2.rad - d);
        c.xc = p1.x + ux * reach;
        c.yc = p1.y + uy * reach;
    }
    return c;
}

} // namespace granoscope
