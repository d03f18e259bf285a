// SPDX-License-Identifier: MIT
#pragma once
// Frame files of the bitmap series: their names and the Windows bitmap writer.

#include "io/file_writing.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace granoscope {

// The files a picture is written as: the bitmaps, and vector files whose
// outlines, lines and numbers are paths and text.
enum class PictureFormat { Bmp, Png, Svg, Pdf };
// The frames of a series are pictures of one format each.
using FrameFormat = PictureFormat;

// The file name ending of a format: ".bmp", ".png", ".svg" or ".pdf".
const char* pictureExtension(PictureFormat format);

// "temp1001.bmp": the counter as a plain decimal number, no folder.
std::string frameFileName(std::int64_t counter, FrameFormat format = FrameFormat::Bmp,
                          const std::string& prefix = "temp");

// 0xAARRGGBB pixels (top row first) as the bytes of a 24-bit Windows bitmap.
std::string encodeBmp(const std::uint32_t* pixels, int width, int height);

// Writes 0xAARRGGBB pixels (top row first) as a 24-bit Windows bitmap, as
// writeFileWhole does. Returns an empty string on success, otherwise why not.
[[nodiscard]] std::string writeBmp(const std::string& path, const std::uint32_t* pixels, int width,
                                   int height);

} // namespace granoscope
