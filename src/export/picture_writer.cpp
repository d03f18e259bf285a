// SPDX-License-Identifier: MIT
#include "export/picture_writer.h"

#include "render/image_surface.h"
#include "render/smooth_surface.h"
#include "render/vector_surface.h"
#include "viewer/viewer.h"

#include <QBuffer>
#include <QByteArray>

#include <algorithm>
#include <cctype>
#include <string_view>

namespace granoscope {

namespace {

std::string lowerCase(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

double unitFor(int size)
{
    return size / static_cast<double>(Viewer::PictureSize);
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
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::nullopt;
    const std::string ext = lowerCase(path.substr(dot));
    for (PictureFormat f :
         {PictureFormat::Bmp, PictureFormat::Png, PictureFormat::Svg, PictureFormat::Pdf})
        if (ext == pictureExtension(f))
            return f;
    return std::nullopt;
}

QImage renderPicture(const Viewer& viewer, int size, bool antialias)
{
    if (size == viewer.pictureSize() && !antialias)
        return viewer.pictureImage();
    if (antialias) {
        SmoothSurface s(size, unitFor(size));
        viewer.drawPicture(s);
        return s.toImage();
    }
    ImageSurface s(size, size, unitFor(size));
    viewer.drawPicture(s);
    return s.snapshot();
}

TakenPicture takePicture(const Viewer& viewer, const std::string& path, PictureFormat format,
                         int size, bool antialias)
{
    TakenPicture taken{path, format, {}, std::nullopt};
    if (size < MinPictureSize || size > MaxPictureSize) {
        taken.written = "a picture is " + std::to_string(MinPictureSize) + " to " +
                        std::to_string(MaxPictureSize) + " pixels wide, not " +
                        std::to_string(size);
        return taken;
    }
    switch (format) {
    case PictureFormat::Svg: {
        SvgSurface s(size, unitFor(size));
        viewer.drawPicture(s);
        taken.written = s.write(path);
        return taken;
    }
    case PictureFormat::Pdf: {
        PdfSurface s(size, unitFor(size));
        viewer.drawPicture(s);
        taken.written = s.write(path);
        return taken;
    }
    case PictureFormat::Png:
    case PictureFormat::Bmp:
        break;
    }
    taken.image = renderPicture(viewer, size, antialias);
    return taken;
}

std::string storePicture(const TakenPicture& picture)
{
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
    const QImage image = picture.image.convertToFormat(QImage::Format_RGB32);
    return writeBmp(picture.path, reinterpret_cast<const std::uint32_t*>(image.constBits()),
                    image.width(), image.height());
}

std::string writePicture(const Viewer& viewer, const std::string& path, PictureFormat format,
                         int size, bool antialias)
{
    return storePicture(takePicture(viewer, path, format, size, antialias));
}

} // namespace granoscope
