// SPDX-License-Identifier: MIT
// The picture as the window's size and the mouse make it: a picture drawn
// anew at the size it is shown, zooming and panning from places on it, and
// what lies under the pointer.

#include "render/image_surface.h"
#include "render/view_math.h"
#include "viewer/messages.h"
#include "viewer/viewer.h"

#include <cmath>

namespace granoscope {

// Fits the picture to its shown size and turns places on it, given as fractions of its width and
// height, into view changes or grain details. Zooming and panning replace the picture's view
// window and then redraw, and do nothing while the view may not move. For the pointer, elementAt
// converts the place to model coordinates, finds the element there and hands its grain to
// grainPlace. Both count elements and grains from 1 and rely on each grain owning a consecutive
// run of elements, with the run lengths in nelg.
int Viewer::pictureSize() const
{
    return picture_->pixelWidth();
}

void Viewer::setPictureSize(int pixels)
{
    if (pixels < 1 || pixels == picture_->pixelWidth())
        return;
    // The same scene at the new size, as a picture of that size is drawn:
    // the window's coordinates onto the new pixels, pixel-sized things
    // scaled by pixels / PictureSize.
    auto resized =
        std::make_unique<ImageSurface>(pixels, pixels, pixels / static_cast<double>(PictureSize));
    drawPicture(*resized);
    // Copied after the drawing, so the new surface takes over the old one's colour and line width
    // whatever drawing left set.
    resized->setForeColor(picture_->foreColor());
    resized->setDrawWidth(picture_->drawWidth());
    picture_ = std::move(resized);
    sw0_ = pixels;
    sh0_ = pixels;
    ++drawCount_;
}

bool Viewer::viewMovable() const
{
    return controls_.Command3 && controls_.Form1Enabled;
}

void Viewer::zoomAt(double fx, double fy, bool in)
{
    if (!viewMovable())
        return;
    picture_->setWindow(granoscope::zoomAbout(picture_->window(), zrate_, in, fx, fy));
    clearAndDraw();
    logMessage(std::string(in ? msg::ZoomIn : msg::ZoomOut));
}

void Viewer::panPicture(double dfx, double dfy)
{
    if (!viewMovable() || (dfx == 0 && dfy == 0))
        return;
    picture_->setWindow(granoscope::panBy(picture_->window(), dfx, dfy));
    clearAndDraw();
}

void Viewer::zoomToRectangle(double fx0, double fy0, double fx1, double fy1)
{
    if (!viewMovable())
        return;
    const ViewWindow w = granoscope::zoomToRect(picture_->window(), fx0, fy0, fx1, fy1);
    if (w == picture_->window())
        return;
    picture_->setWindow(w);
    clearAndDraw();
    logMessage(std::string(msg::ZoomIn));
}

std::optional<Viewer::PlaceInfo> Viewer::elementAt(double fx, double fy) const
{
    if (drawCount_ == 0 || model_.nelem <= 0)
        return std::nullopt;
    const ViewWindow w = picture_->window();
    // With left 10 and width 4, fx 0.25 gives x = 11.
    const double x = w.left + fx * w.width, y = w.top + fy * w.height;
    // A segment is hit within three pixels of it.
    const double slack = 3.0 * std::abs(w.width) / picture_->pixelWidth();
    int best = 0;
    double bestDistance = 0;
    // Slot 0 is unused, so arrays of size 101 allow elements up to 100 even if nelem is larger.
    const int last = std::min<int>(model_.nelem, static_cast<int>(model_.xe.size()) - 1);
    for (int k = 1; k <= last; ++k) {
        const double dx = x - model_.xe[k], dy = y - model_.ye[k];
        double d = 0;
        if (k <= model_.nel1) {
            // Distance to the disc's edge, negative inside: 2 from the centre of a disc of radius
            // 5 gives -3.
            d = std::hypot(dx, dy) - model_.rad[k];
            if (d > 0)
                continue;
        } else {
            // Along and across the segment of half length rad.
            const double c = std::cos(model_.ang[k]), s = std::sin(model_.ang[k]);
            const double along = std::abs(dx * c + dy * s) - model_.rad[k];
            const double across = std::abs(-dx * s + dy * c);
            // Between the segment's ends along is negative and only across counts. Past an end
            // both do: half length 10, a point 12 along the axis and slack 3 give 2 - 3 = -1, a
            // hit.
            d = std::hypot(std::max(along, 0.0), across) - slack;
            if (d > 0)
                continue;
        }
        // Where elements overlap the most negative d wins, and a tie keeps the lower number.
        if (best == 0 || d < bestDistance) {
            best = k;
            bestDistance = d;
        }
    }
    if (best == 0)
        return std::nullopt;
    int first = 1;
    // With run lengths 3 and 4, element 5 is not below 1 + 3, so first becomes 4; 5 is below 4 +
    // 4, giving grain 2.
    for (int g = 1; g <= model_.ngrain && g < static_cast<int>(model_.nelg.size()); ++g) {
        if (best < first + model_.nelg[g])
            return grainPlace(g, best);
        first += model_.nelg[g];
    }
    return std::nullopt;
}

std::optional<Viewer::PlaceInfo> Viewer::grainPlace(int grain, int element) const
{
    if (grain < 1 || grain > model_.ngrain || grain >= static_cast<int>(model_.nelg.size()))
        return std::nullopt;
    PlaceInfo p;
    p.grain = grain;
    p.firstElement = 1;
    for (int g = 1; g < grain; ++g)
        p.firstElement += model_.nelg[g];
    p.lastElement = p.firstElement + model_.nelg[grain] - 1;
    // A grain without elements has its last one before its first and yields nothing.
    if (p.lastElement < p.firstElement || p.lastElement >= static_cast<int>(model_.xe.size()))
        return std::nullopt;
    // An element outside the grain is replaced by the grain's first.
    p.element = element >= p.firstElement && element <= p.lastElement ? element : p.firstElement;
    p.x = model_.xe[p.element];
    p.y = model_.ye[p.element];
    p.radius = model_.rad[p.element];
    p.kind = p.grain <= model_.ng1 ? 1 : p.grain <= model_.ng1 + model_.ng2 ? 2 : 3;
    // The contacts of the step shown, while they are read.
    if (controls_.contactOption != 1) {
        p.contactsKnown = true;
        // The sign of a contact's element number is ignored, and 0 matches no grain.
        const auto inGrain = [&](std::int32_t e) {
            const std::int32_t a = e < 0 ? -e : e;
            return a != 0 && a >= p.firstElement && a <= p.lastElement;
        };
        for (int i = 1; i <= contacts_.ncont; ++i) {
            if (!inGrain(contacts_.iec[i][0]) && !inGrain(contacts_.iec[i][1]))
                continue;
            // The first contact always sets the maximum, so forces of -4 and -2 report -2, not the
            // initial value.
            if (p.contacts == 0 || contacts_.fn[i] > p.largestFn)
                p.largestFn = contacts_.fn[i];
            ++p.contacts;
            p.contactLines.push_back({contacts_.xc[i], contacts_.yc[i], contacts_.angc[i]});
        }
    }
    for (int k = p.firstElement; k <= p.lastElement; ++k)
        p.elements.push_back(
            {model_.xe[k], model_.ye[k], model_.rad[k], model_.ang[k], k <= model_.nel1});
    return p;
}

} // namespace granoscope
