// SPDX-License-Identifier: MIT
#pragma once
// The viewer's picture taken for a file at any size, with or without smooth
// edges, or drawn straight into an SVG or PDF file. The formats themselves
// and writing a taken picture live in export/picture_writer.h.

#include "export/picture_writer.h"

#include <QImage>

#include <string>

namespace granoscope {

class Viewer;

// The viewer's picture as it stands, drawn at size x size pixels: the same
// scene and view, every pixel quantity (line widths, the number font) scaled
// by size / 533. Smooth edges fill the grains as polygons.
QImage renderPicture(const Viewer& viewer, int size, bool antialias);

// Takes the viewer's picture for `path` (see TakenPicture).
[[nodiscard]] TakenPicture takePicture(const Viewer& viewer, const std::string& path,
                                       PictureFormat format, int size, bool antialias);

// Writes the viewer's picture as it stands to `path` in `format` at size x
// size pixels (the vector formats: a page of that many pixels or points),
// whole or not at all: nothing stands under `path` after a failure. Returns
// an empty string on success, otherwise the reason.
[[nodiscard]] std::string writePicture(const Viewer& viewer, const std::string& path,
                                       PictureFormat format, int size, bool antialias);

} // namespace granoscope
