// SPDX-License-Identifier: MIT
#pragma once
// Frame files of the bitmap series: their names and the Windows bitmap writer.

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
std::string writeBmp(const std::string& path, const std::uint32_t* pixels, int width, int height);

// Puts `bytes` at `path` whole or not at all: they go to a hidden file in the
// same folder, which is renamed over `path` once complete, so no reader (nor
// an interrupted or full-disk run) ever sees part of a file under that name.
// A symbolic link of that name is replaced, never followed. The path is taken
// byte for byte, whatever its encoding. Returns an empty string on success,
// otherwise the reason ("No space left on device"); nothing is left behind.
std::string writeFileWhole(const std::string& path, std::string_view bytes);

} // namespace granoscope
