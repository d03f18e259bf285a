// SPDX-License-Identifier: MIT
#include "render/view_math.h"

#include <algorithm>
#include <cmath>

namespace granoscope {

// Computes view windows: fitView() makes one from the extents of the scene, and the others take a
// window by value and return a changed one. The fitted height is negative, so top is the largest
// y; zooming and panning add signed fractions of width and height and so work for either
// direction. Positions named fx and fy are fractions of the window counted from its left and top.
FitResult fitView(double xmin, double xmax, double ymin, double ymax, double sw0, double sh0,
                  double margin)
{
    FitResult r;
    r.xlng = xmax - xmin;
    r.ylng = ymax - ymin;
    // The longer extent sets the scale, and FitError is thrown if it is zero. For x 0 to 10, y 0
    // to 4, a 600 by 600 area and margin 0.1, pscale is 50 and offs 1: left -1, top 5, width 12,
    // height -12. The spare room falls below the shorter extent.
    if (r.xlng > r.ylng) {
        if (r.xlng == 0)
            throw FitError();
        r.pscale = sw0 / (r.xlng * (1 + 2 * margin));
        r.offs = margin * r.xlng;
    } else {
        if (r.ylng == 0)
            throw FitError();
        r.pscale = sh0 / (r.ylng * (1 + 2 * margin));
        r.offs = margin * r.ylng;
    }
    r.window.top = toSingle(ymax + r.offs);
    r.window.left = toSingle(xmin - r.offs);
    r.window.height = toSingle(-(sh0 / r.pscale));
    r.window.width = toSingle(sw0 / r.pscale);
    return r;
}

ViewWindow zoomIn(ViewWindow w, double zrate)
{
    // Sizes shrink first because the shift uses the new ones: at zrate 1, left 0 and width 12
    // become 3 and 6, with the centre still at 6.
    w.height = toSingle(w.height / (zrate + 1));
    w.width = toSingle(w.width / (zrate + 1));
    w.top = toSingle(w.top + zrate / 2 * w.height);
    w.left = toSingle(w.left + zrate / 2 * w.width);
    return w;
}

ViewWindow zoomOut(ViewWindow w, double zrate)
{
    // The shift uses the old sizes, so it must come first; this undoes zoomIn() but for rounding.
    w.top = toSingle(w.top - zrate / 2 * w.height);
    w.left = toSingle(w.left - zrate / 2 * w.width);
    w.height = toSingle((zrate + 1) * w.height);
    w.width = toSingle((zrate + 1) * w.width);
    return w;
}

ViewWindow panUp(ViewWindow w, double zrate)
{
    // With a negative height this raises top.
    w.top = toSingle(w.top - zrate / 4 * w.height);
    return w;
}

ViewWindow panDown(ViewWindow w, double zrate)
{
    w.top = toSingle(w.top + zrate / 4 * w.height);
    return w;
}

ViewWindow panLeft(ViewWindow w, double zrate)
{
    w.left = toSingle(w.left - zrate / 4 * w.width);
    return w;
}

ViewWindow panRight(ViewWindow w, double zrate)
{
    w.left = toSingle(w.left + zrate / 4 * w.width);
    return w;
}

ViewWindow zoomAbout(ViewWindow w, double zrate, bool in, double fx, double fy)
{
    // The point under (fx, fy) is noted before zooming, and the window is then placed so that it
    // stays there.
    const double x = w.left + fx * w.width, y = w.top + fy * w.height;
    ViewWindow z = in ? zoomIn(w, zrate) : zoomOut(w, zrate);
    z.left = toSingle(x - fx * z.width);
    z.top = toSingle(y - fy * z.height);
    return z;
}

ViewWindow panBy(ViewWindow w, double dfx, double dfy)
{
    // The window moves against the drag, so the content follows it.
    w.left = toSingle(w.left - dfx * w.width);
    w.top = toSingle(w.top - dfy * w.height);
    return w;
}

ViewWindow zoomToRect(ViewWindow w, double fx0, double fy0, double fx1, double fy1)
{
    const double side = std::max(std::abs(fx1 - fx0), std::abs(fy1 - fy0));
    // Written so that a NaN side also returns the window unchanged.
    if (!(side > 0))
        return w;
    // The larger side is used for both directions, which keeps the proportions: 0.2 to 0.6 by 0.3
    // to 0.5 gives side 0.4, starting at 0.2 both ways.
    const double cx = (fx0 + fx1) / 2, cy = (fy0 + fy1) / 2;
    ViewWindow z;
    z.width = toSingle(w.width * side);
    z.height = toSingle(w.height * side);
    z.left = toSingle(w.left + (cx - side / 2) * w.width);
    z.top = toSingle(w.top + (cy - side / 2) * w.height);
    return z;
}

} // namespace granoscope
