#pragma once
// Frame files of the bitmap series: their names and the Windows bitmap writer.

#include <cstdint>
#include <string>

namespace granoscope {

enum class FrameFormat { Bmp, Png };

// "temp1001.bmp": the counter as a plain decimal number, no folder.
std::string frameFileName(std::int64_t counter, FrameFormat format = FrameFormat::Bmp);

// Writes 0xAARRGGBB pixels (top row first) as a 24-bit Windows bitmap.
// Returns an empty string on success, otherwise what went wrong.
std::string writeBmp(const std::string& path, const std::uint32_t* pixels, int width, int height);

} // namespace granoscope
