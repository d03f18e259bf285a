// SPDX-License-Identifier: MIT
#include "export/movie_writer.h"

#include "io/file_writing.h"

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace granoscope {

namespace fs = std::filesystem;

// Pipes raw frames into an ffmpeg process and gives the movie its real name only once its frame
// count has been checked. open() chooses the codec by the file ending and starts the encoder on a
// temporary file, addFrame() feeds its standard input, and finish() ends the input, counts the
// frames and moves the file into place. A set process_ means a movie is open. When the encoder
// fails, abandon() kills it and removes the temporary file, so the next movie must begin with
// open().
std::optional<MovieFormat> movieFormatFor(const std::string& path)
{
    std::string ext = fs::path(path).extension().string();
    // Endings match in any case, so "Clip.MP4" is an mp4. The unsigned char parameter matters
    // because std::tolower is undefined for negative values.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".mp4")
        return MovieFormat::Mp4;
    if (ext == ".webm")
        return MovieFormat::Webm;
    return std::nullopt;
}

namespace {

// The encoder runs in a session of its own, so that a terminal's Ctrl-C (or a
// signal sent to our process group) reaches us alone: we then end the movie
// after the frames written instead of losing it with the encoder.
void runInOwnSession(QProcess& process)
{
    // Called in the child between fork and exec, where only async-signal-safe calls such as
    // setsid() are allowed.
    process.setChildProcessModifier([] { ::setsid(); });
}

// The frames a movie file holds, counted by FFmpeg from its packets without
// decoding them; nothing when it cannot be read.
std::optional<long long> framesInMovie(const QString& ffmpeg, const std::string& path)
{
    QProcess probe;
    runInOwnSession(probe);
    probe.setStandardInputFile(QProcess::nullDevice());
    // Copies the first video stream to the null muxer, while -progress prints key=value lines on
    // standard output.
    probe.start(ffmpeg, {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                         QStringLiteral("-i"), QString::fromStdString(path), QStringLiteral("-map"),
                         QStringLiteral("0:v:0"), QStringLiteral("-c"), QStringLiteral("copy"),
                         QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-progress"),
                         QStringLiteral("pipe:1"), QStringLiteral("-")});
    if (!probe.waitForFinished(-1) || probe.exitStatus() != QProcess::NormalExit ||
        probe.exitCode() != 0)
        return std::nullopt;
    std::optional<long long> frames;
    // Progress is reported repeatedly with a running count, so the last "frame=" line wins;
    // "frame=48" yields 48.
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        bool ok = false;
        if (line.startsWith("frame="))
            if (const long long n = line.mid(6).trimmed().toLongLong(&ok); ok)
                frames = n;
    }
    return frames;
}

} // namespace

MovieWriter::MovieWriter() = default;

MovieWriter::~MovieWriter()
{
    // Drops a movie that was never finished; after finish() there is nothing left to remove.
    abandon();
}

// The yuv420p format halves the colour planes both ways, so both sides must be even: 641 x 480
// becomes 642 x 480 with a white column at the right.
QImage MovieWriter::padToEven(const QImage& frame)
{
    const int w = frame.width() + frame.width() % 2;
    const int h = frame.height() + frame.height() % 2;
    QImage padded(w, h, QImage::Format_RGB32);
    padded.fill(Qt::white);
    // Both images now have four bytes per pixel, so rows can be copied whole; going by scan line
    // keeps this independent of each image's row stride.
    const QImage src = frame.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < src.height(); ++y)
        std::copy_n(reinterpret_cast<const QRgb*>(src.constScanLine(y)), src.width(),
                    reinterpret_cast<QRgb*>(padded.scanLine(y)));
    return padded;
}

std::string MovieWriter::open(const std::string& path, int width, int height, int fps)
{
    // A movie still open is discarded, even if this call then fails.
    abandon();
    const auto format = movieFormatFor(path);
    if (!format)
        return "a movie is .mp4 or .webm";
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return "ffmpeg was not found; install FFmpeg (Debian package ffmpeg) to write movies";

    // The temporary file is made here, so an unwritable folder fails before
    // the encoder starts; FFmpeg then writes over it.
    TemporaryFile temp;
    if (const std::string reason = createTemporaryBeside(fs::absolute(path).string(), temp);
        !reason.empty())
        return "the movie file " + path + " cannot be written (" + reason + ")";
    ::close(temp.fd);
    // From here on abandon() knows the temporary file and can remove it.
    tempPath_ = temp.path;
    path_ = path;
    // The unpadded size is kept, since addFrame() compares frames before padding them.
    width_ = width;
    height_ = height;
    frames_ = 0;

    // A blank frame goes through the same padding as the real ones, so the announced size agrees
    // with the bytes sent. Raw video has no frame marks: a wrong size would shift each following
    // frame.
    const QImage probe = padToEven(QImage(width, height, QImage::Format_RGB32));
    const QString size = QStringLiteral("%1x%2").arg(probe.width()).arg(probe.height());
    // Format_RGB32 is 0xffRRGGBB per pixel: bytes B, G, R, A in memory on
    // the little-endian machines Qt runs on here.
    const QString pixelFormat = QSysInfo::ByteOrder == QSysInfo::LittleEndian
                                    ? QStringLiteral("bgra")
                                    : QStringLiteral("argb");
    // The -y option is needed because the temporary file already exists.
    QStringList args{QStringLiteral("-hide_banner"),
                     QStringLiteral("-nostdin"),
                     QStringLiteral("-loglevel"),
                     QStringLiteral("error"),
                     QStringLiteral("-y"),
                     QStringLiteral("-f"),
                     QStringLiteral("rawvideo"),
                     QStringLiteral("-pixel_format"),
                     pixelFormat,
                     QStringLiteral("-video_size"),
                     size,
                     QStringLiteral("-framerate"),
                     QString::number(fps),
                     QStringLiteral("-i"),
                     QStringLiteral("pipe:0")};
    // The container is named with -f in both branches, so it does not depend on the temporary
    // file's ending.
    if (*format == MovieFormat::Mp4)
        args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-crf")
             << QStringLiteral("18") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p")
             << QStringLiteral("-movflags") << QStringLiteral("+faststart") << QStringLiteral("-f")
             << QStringLiteral("mp4");
    else
        args << QStringLiteral("-c:v") << QStringLiteral("libvpx-vp9") << QStringLiteral("-crf")
             << QStringLiteral("30") << QStringLiteral("-b:v") << QStringLiteral("0")
             << QStringLiteral("-deadline") << QStringLiteral("realtime")
             << QStringLiteral("-cpu-used") << QStringLiteral("8") << QStringLiteral("-pix_fmt")
             << QStringLiteral("yuv420p") << QStringLiteral("-f") << QStringLiteral("webm");
    args << QString::fromStdString(tempPath_);

    process_ = std::make_unique<QProcess>();
    program_ = ffmpeg;
    process_->setProgram(ffmpeg);
    process_->setArguments(args);
    runInOwnSession(*process_);
    process_->setStandardOutputFile(QProcess::nullDevice());
    process_->start(QIODevice::WriteOnly);
    if (!process_->waitForStarted(-1)) {
        // The reason is read first, because abandon() destroys process_.
        const std::string reason = process_->errorString().toStdString();
        abandon();
        return "ffmpeg could not be started (" + reason + ")";
    }
    return {};
}

std::string MovieWriter::encoderError()
{
    QByteArray text = process_ ? process_->readAllStandardError().trimmed() : QByteArray();
    // Only the last line of a longer text is kept: "a\nb" becomes "b".
    const auto newline = text.lastIndexOf('\n');
    if (newline >= 0)
        text = text.mid(newline + 1);
    return text.isEmpty() ? std::string("ffmpeg stopped") : "ffmpeg: " + text.toStdString();
}

std::string MovieWriter::addFrame(const QImage& frame)
{
    if (!process_)
        return "the movie is not open";
    // A frame of the wrong size is refused without ending the movie; frames of the right size can
    // still follow.
    if (frame.width() != width_ || frame.height() != height_)
        return "the frame is " + std::to_string(frame.width()) + " x " +
               std::to_string(frame.height()) + " pixels, the movie " + std::to_string(width_) +
               " x " + std::to_string(height_);
    const QImage padded = padToEven(frame);
    const char* bytes = reinterpret_cast<const char*>(padded.constBits());
    const qint64 size = padded.sizeInBytes();
    if (process_->state() != QProcess::Running || process_->write(bytes, size) != size) {
        // Fetched before abandon(), which destroys the process it is read from.
        const std::string reason = encoderError();
        abandon();
        return reason;
    }
    // The pipe is drained before the next frame, so memory stays at one frame.
    while (process_->bytesToWrite() > 0) {
        if (!process_->waitForBytesWritten(-1)) {
            const std::string reason = encoderError();
            abandon();
            return reason;
        }
    }
    // Counted only once the pipe has taken the whole frame; finish() compares this number with
    // what the file holds.
    ++frames_;
    return {};
}

std::string MovieWriter::finish()
{
    if (!process_)
        return "the movie is not open";
    // The end of its input tells the encoder to complete the file; without it the unlimited wait
    // below would not return.
    process_->closeWriteChannel();
    process_->waitForFinished(-1);
    // A movie without frames fails even when the encoder exits with 0.
    const bool ok =
        process_->exitStatus() == QProcess::NormalExit && process_->exitCode() == 0 && frames_ > 0;
    if (!ok) {
        const std::string reason = frames_ > 0 ? encoderError() : "the movie has no frame";
        abandon();
        return reason;
    }
    process_.reset();
    // An encoder can end well and still have lost frames (the webm muxer of
    // FFmpeg 5 does on a full disk): the movie counts only when it holds
    // every frame fed to it.
    const auto held = framesInMovie(program_, tempPath_);
    // An empty `held` differs from any number, so a movie that cannot be read back fails here too.
    if (held != frames_) {
        abandon();
        return "ffmpeg wrote " + (held ? std::to_string(*held) : std::string("none")) + " of the " +
               std::to_string(frames_) + " frames into the movie file";
    }
    const std::string reason = moveIntoPlace(tempPath_, path_);
    // Cleared whether or not the move succeeded, so a later abandon() does not touch that path.
    tempPath_.clear();
    return reason;
}

// Can be called in any state and more than once, as each part acts only on what is still there.
void MovieWriter::abandon()
{
    if (process_) {
        process_->kill();
        // Waits until the killed encoder is gone, so it no longer writes to the file when that is
        // removed.
        process_->waitForFinished(-1);
        process_.reset();
    }
    if (!tempPath_.empty()) {
        std::error_code ec;
        // The error code overload keeps a failed removal from throwing, which matters because the
        // destructor comes through here.
        fs::remove(tempPath_, ec);
        tempPath_.clear();
    }
}

} // namespace granoscope
