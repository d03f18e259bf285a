// SPDX-License-Identifier: MIT
#include "viewer/picture_taking.h"

#include "render/image_surface.h"
#include "render/smooth_surface.h"
#include "render/vector_surface.h"
#include "viewer/viewer.h"

namespace granoscope {

namespace {

// Pixels of the picture per pixel of the window's: the line scale chosen,
// or, by default, the picture's size against the window's.
double unitFor(const Viewer& viewer, int size)
{
    // By default line widths grow with the picture: with a window picture of 533 pixels, a size of
    // 1066 gives 2.0. A chosen line scale is used as it is, whatever the size.
    return viewer.lineScale().value_or(size / static_cast<double>(Viewer::PictureSize));
}

} // namespace

QImage renderPicture(const Viewer& viewer, int size, bool antialias)
{
    // The window's own pixels serve only when size, edges and line scale all match what is on
    // screen; any other request is drawn afresh.
    if (size == viewer.pictureSize() && !antialias && !viewer.lineScale())
        return viewer.pictureImage();
    if (antialias) {
        SmoothSurface s(size, unitFor(viewer, size));
        viewer.drawPicture(s);
        return s.toImage();
    }
    ImageSurface s(size, size, unitFor(viewer, size));
    viewer.drawPicture(s);
    return s.snapshot();
}

TakenPicture takePicture(const Viewer& viewer, const std::string& path, PictureFormat format,
                         int size, bool antialias)
{
    TakenPicture taken{path, format, {}, std::nullopt};
    // Checked before a surface is made, so a refused size allocates nothing and only the reason is
    // filled in.
    if (size < MinPictureSize || size > MaxPictureSize) {
        taken.written = "a picture is " + std::to_string(MinPictureSize) + " to " +
                        std::to_string(MaxPictureSize) + " pixels wide, not " +
                        std::to_string(size);
        return taken;
    }
    switch (format) {
    // The vector formats write their file here and now, so the result goes into written and image
    // stays empty; antialias has no bearing on them.
    case PictureFormat::Svg: {
        SvgSurface s(size, unitFor(viewer, size));
        viewer.drawPicture(s);
        taken.written = s.write(path);
        return taken;
    }
    case PictureFormat::Pdf: {
        PdfSurface s(size, unitFor(viewer, size));
        viewer.drawPicture(s);
        taken.written = s.write(path);
        return taken;
    }
    case PictureFormat::Png:
    case PictureFormat::Bmp:
        break;
    }
    // Only the pixel formats get here. Nothing is written yet: storePicture does that from the
    // image.
    taken.image = renderPicture(viewer, size, antialias);
    return taken;
}

std::string writePicture(const Viewer& viewer, const std::string& path, PictureFormat format,
                         int size, bool antialias)
{
    return storePicture(takePicture(viewer, path, format, size, antialias));
}

} // namespace granoscope
