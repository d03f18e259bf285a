// SPDX-License-Identifier: MIT
#pragma once
// Checking a movie with FFmpeg's own tools: ffprobe for what it holds, ffmpeg
// to decode its frames back into images.

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace granoscope::testing {

// Runs a tool with an argument list; its standard output, or nothing when it failed.
inline std::optional<std::string> runTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput().toStdString();
}

inline bool haveFfmpegTools()
{
    return !QStandardPaths::findExecutable("ffmpeg").isEmpty() &&
           !QStandardPaths::findExecutable("ffprobe").isEmpty();
}

// ffprobe's report on the first video stream, frames counted by decoding:
// lines "codec_name=h264", "width=534", "nb_read_frames=4", ...
inline std::optional<std::string> probeMovie(const std::string& movie)
{
    return runTool("ffprobe",
                   {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                    "stream=codec_name,width,height,pix_fmt,nb_read_frames,r_frame_rate", "-of",
                    "default=noprint_wrappers=1", QString::fromStdString(movie)});
}

// Every frame of the movie decoded into `folder` (which must exist), in order;
// empty when ffmpeg failed.
inline std::vector<QImage> decodeFrames(const std::string& movie, const std::string& folder)
{
    const QString pattern = QString::fromStdString(folder) + "/frame%04d.png";
    if (!runTool("ffmpeg", {"-v", "error", "-i", QString::fromStdString(movie), pattern}))
        return {};
    std::vector<QImage> frames;
    for (int n = 1;; ++n) {
        const QString name =
            QString::fromStdString(folder) + QString("/frame%1.png").arg(n, 4, 10, QChar('0'));
        QImage frame(name);
        if (frame.isNull())
            break;
        frames.push_back(frame.convertToFormat(QImage::Format_RGB32));
    }
    return frames;
}

// The mean colour difference per channel (0 to 255) of two images of the same size.
inline double meanDifference(const QImage& a, const QImage& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

} // namespace granoscope::testing
