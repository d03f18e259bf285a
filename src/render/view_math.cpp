// SPDX-License-Identifier: MIT
#include "render/view_math.h"

namespace granoscope {

FitResult fitView(double xmin, double xmax, double ymin, double ymax, double sw0, double sh0,
                  double margin)
{
    FitResult r;
    r.xlng = xmax - xmin;
    r.ylng = ymax - ymin;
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
    w.height = toSingle(w.height / (zrate + 1));
    w.width = toSingle(w.width / (zrate + 1));
    w.top = toSingle(w.top + zrate / 2 * w.height);
    w.left = toSingle(w.left + zrate / 2 * w.width);
    return w;
}

ViewWindow zoomOut(ViewWindow w, double zrate)
{
    w.top = toSingle(w.top - zrate / 2 * w.height);
    w.left = toSingle(w.left - zrate / 2 * w.width);
    w.height = toSingle((zrate + 1) * w.height);
    w.width = toSingle((zrate + 1) * w.width);
    return w;
}

ViewWindow panUp(ViewWindow w, double zrate)
{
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

} // namespace granoscope
