// SPDX-License-Identifier: MIT
#include "export/picture_writer.h"

#include <QBuffer>
#include <QByteArray>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace granoscope {

namespace {

std::string lowerCase(std::string s)
{
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // byte above 127 can be where char is signed.
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string writeBytes(const std::string& path, const QByteArray& bytes)
{
    return writeFileWhole(path, std::string_view(bytes.constData(), bytes.size()));
}

} // namespace

std::optional<PictureFormat> pictureFormatForPath(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    // A dot inside a folder name is no extension: in "shots.v2/frame" the dot is at 5 and the
    // slash at 8, so the path asks for no format.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::nullopt;
    const std::string ext = lowerCase(path.substr(dot));
    for (PictureFormat f :
         {PictureFormat::Bmp, PictureFormat::Png, PictureFormat::Svg, PictureFormat::Pdf})
        if (ext == pictureExtension(f))
            return f;
    return std::nullopt;
}

std::string storePicture(const TakenPicture& picture)
{
    // A picture drawn at taking time is not written again; its stored outcome is passed on, be it
    // empty or a reason.
    if (picture.written)
        return *picture.written;
    if (picture.format == PictureFormat::Png) {
        // Encoded in memory, then written whole: the reason of a failure is
        // known and the path is taken as its bytes.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!picture.image.save(&buffer, "PNG"))
            return "the picture could not be encoded as PNG";
        return writeBytes(picture.path, png);
    }
    // RGB32 has one 32-bit word per pixel and so no padding between rows, which lets the pixels go
    // out as one array; the local image keeps them alive during the call.
    const QImage image = picture.image.convertToFormat(QImage::Format_RGB32);
    return writeBmp(picture.path, reinterpret_cast<const std::uint32_t*>(image.constBits()),
                    image.width(), image.height());
}

} // namespace granoscope
