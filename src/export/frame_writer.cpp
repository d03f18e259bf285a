// SPDX-License-Identifier: MIT
#include "export/frame_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace granoscope {

namespace {

// Names frame files and builds 24-bit bitmaps in memory. The put helpers store header numbers low
// byte first, whatever the machine's byte order, and writeBmp() hands the finished bytes to
// writeFileWhole() in one piece.
void put16(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, std::uint32_t v)
{
    put16(p, v);
    put16(p + 2, v >> 16);
}

} // namespace

const char* pictureExtension(PictureFormat format)
{
    switch (format) {
    case PictureFormat::Png:
        return ".png";
    case PictureFormat::Svg:
        return ".svg";
    case PictureFormat::Pdf:
        return ".pdf";
    case PictureFormat::Bmp:
        // Bmp leaves the switch for the return below, which also gives every path a value.
        break;
    }
    return ".bmp";
}

std::string frameFileName(std::int64_t counter, FrameFormat format, const std::string& prefix)
{
    return prefix + std::to_string(counter) + pictureExtension(format);
}

std::string encodeBmp(const std::uint32_t* pixels, int width, int height)
{
    // Rows are padded to a multiple of four bytes: width 5 gives (15 + 3) & ~3 = 16, one byte of
    // padding.
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
    const std::uint32_t imageBytes = rowBytes * static_cast<std::uint32_t>(height);
    // The zero fill supplies the padding and each header field not set below; 54 is the 14-byte
    // file header plus the 40-byte info header.
    std::string data(54 + imageBytes, '\0');
    auto* h = reinterpret_cast<unsigned char*>(data.data());
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, 54 + imageBytes);
    put32(h + 10, 54);
    put32(h + 14, 40);
    put32(h + 18, static_cast<std::uint32_t>(width));
    put32(h + 22, static_cast<std::uint32_t>(height)); // positive: rows bottom-up
    put16(h + 26, 1);
    put16(h + 28, 24);
    put32(h + 34, imageBytes);
    put32(h + 38, 3780); // 96 dpi
    put32(h + 42, 3780);
    for (int y = 0; y < height; ++y) {
        // The file's first row is the picture's last: with height 10, y = 0 reads source row 9.
        const std::uint32_t* src = pixels + static_cast<std::size_t>(height - 1 - y) * width;
        unsigned char* dst = h + 54 + static_cast<std::size_t>(y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = src[x];
            // Bytes go out as blue, green, red; the alpha byte is dropped.
            dst[3 * x] = static_cast<unsigned char>(p);
            dst[3 * x + 1] = static_cast<unsigned char>(p >> 8);
            dst[3 * x + 2] = static_cast<unsigned char>(p >> 16);
        }
    }
    return data;
}

std::string writeBmp(const std::string& path, const std::uint32_t* pixels, int width, int height)
{
    return writeFileWhole(path, encodeBmp(pixels, width, height));
}

} // namespace granoscope
