// SPDX-License-Identifier: MIT
#include "export/frame_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace granoscope {

namespace {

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
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
    const std::uint32_t imageBytes = rowBytes * static_cast<std::uint32_t>(height);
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
        const std::uint32_t* src = pixels + static_cast<std::size_t>(height - 1 - y) * width;
        unsigned char* dst = h + 54 + static_cast<std::size_t>(y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = src[x];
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

std::string writeFileWhole(const std::string& path, std::string_view bytes)
{
    const auto slash = path.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty())
        return std::strerror(EISDIR);

    // Hidden and with an ending of its own, so that it never looks like a frame.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temp = folder + "." + name + "." + std::to_string(::getpid()) + "-" +
               std::to_string(attempt) + ".part";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt >= 100))
            return std::strerror(errno);
    }

    int error = 0;
    for (std::size_t done = 0; done < bytes.size() && error == 0;) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (n < 0 && errno != EINTR)
            error = errno;
        else if (n == 0)
            error = EIO;
    }
    if (::close(fd) != 0 && error == 0 && errno != EINTR)
        error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return std::strerror(error);
    }
    return {};
}

} // namespace granoscope
