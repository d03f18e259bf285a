// SPDX-License-Identifier: MIT
#pragma once
// View fitting and navigation as values: the fitted window of an extent, and
// the zoom and pan steps, all on the four single-precision window numbers.

#include "render/surface.h"

#include <stdexcept>

namespace granoscope {

inline float toSingle(double v)
{
    return static_cast<float>(v);
}

struct FitResult {
    double xlng = 0, ylng = 0, pscale = 0, offs = 0;
    ViewWindow window;
};

// The extent has no size in its larger direction, so no scale exists.
class FitError : public std::runtime_error {
  public:
    FitError() : std::runtime_error("the model extent has no size") {}
};

// Fits the extent with the relative margin into a picture of sw0 x sh0 pixels,
// y growing upwards. Throws FitError for a zero extent.
FitResult fitView(double xmin, double xmax, double ymin, double ymax, double sw0, double sh0,
                  double margin);

ViewWindow zoomIn(ViewWindow w, double zrate);
ViewWindow zoomOut(ViewWindow w, double zrate);
ViewWindow panUp(ViewWindow w, double zrate);
ViewWindow panDown(ViewWindow w, double zrate);
ViewWindow panLeft(ViewWindow w, double zrate);
ViewWindow panRight(ViewWindow w, double zrate);

// The mouse's view moves, on the same window numbers. A place on the picture
// is given as fractions (fx, fy) of its width and height from its top left.
// A zoom step of the buttons that keeps the model point under (fx, fy) there.
ViewWindow zoomAbout(ViewWindow w, double zrate, bool in, double fx, double fy);
// The window moved with a drag of (dfx, dfy) picture widths and heights.
ViewWindow panBy(ViewWindow w, double dfx, double dfy);
// The window that shows the rectangle from (fx0, fy0) to (fx1, fy1), widened
// to a square of the picture so that nothing is stretched.
ViewWindow zoomToRect(ViewWindow w, double fx0, double fy0, double fx1, double fy1);

} // namespace granoscope
