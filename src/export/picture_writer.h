// SPDX-License-Identifier: MIT
#pragma once
// One picture of the viewer as a file: the bitmap formats at any size, with
// or without smooth edges, and the vector formats whose outlines, lines and
// numbers stay paths and text. At the window's size without smoothing a
// bitmap is the window's picture itself, pixel for pixel.

#include "export/frame_writer.h"

#include <QImage>

#include <optional>
#include <string>

namespace granoscope {

// The sizes a picture may have, in pixels a side.
inline constexpr int MinPictureSize = 64;
inline constexpr int MaxPictureSize = 8192;

// The format a file name asks for by its extension (case-insensitive):
// .bmp, .png, .svg or .pdf; nothing for any other name.
[[nodiscard]] std::optional<PictureFormat> pictureFormatForPath(const std::string& path);

// A picture taken from the viewer for one file. A bitmap keeps its pixels,
// which storePicture encodes and writes, on any thread, while the viewer goes
// on; a vector picture is drawn straight into its file, so it is written by
// the time it is taken and `written` holds the outcome.
struct TakenPicture {
    std::string path;
    PictureFormat format = PictureFormat::Bmp;
    QImage image;
    std::optional<std::string> written;
};
// Writes a taken picture as writePicture does; returns "" or the reason.
[[nodiscard]] std::string storePicture(const TakenPicture& picture);

} // namespace granoscope
