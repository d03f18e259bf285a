// SPDX-License-Identifier: MIT
#pragma once
// A movie of the shown frames: the pictures are padded to even sides with
// white (H.264 and VP9 in yuv420p need them) and fed as raw pixels through a
// pipe to FFmpeg's command-line encoder. The movie is written under a
// temporary name in its own folder and renamed when it is complete, so a
// failed or abandoned movie never stands under the name asked for.

#include <QImage>
#include <QString>

#include <memory>
#include <optional>
#include <string>

class QProcess;

namespace granoscope {

enum class MovieFormat { Mp4, Webm };

// The format a movie file name asks for by its extension (case-insensitive),
// or nothing for any other extension.
[[nodiscard]] std::optional<MovieFormat> movieFormatFor(const std::string& path);

class MovieWriter {
  public:
    MovieWriter();
    ~MovieWriter(); // an unfinished movie is abandoned: encoder stopped, temporary file removed
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // Starts the encoder for frames of width x height pixels (before padding).
    // Returns an empty string on success, otherwise the reason.
    [[nodiscard]] std::string open(const std::string& path, int width, int height, int fps);
    // One frame, of the size given to open(). Empty string on success.
    [[nodiscard]] std::string addFrame(const QImage& frame);
    // Ends the movie and gives it its name. Empty string on success; on
    // failure nothing is left under either name.
    [[nodiscard]] std::string finish();
    // Stops the encoder and removes what was written.
    void abandon();

    bool isOpen() const { return static_cast<bool>(process_); }
    long long framesAdded() const { return frames_; }
    const std::string& path() const { return path_; }

    // Even sides: one white column and/or row added on the right and bottom.
    static QImage padToEven(const QImage& frame);

  private:
    [[nodiscard]] std::string encoderError();

    std::unique_ptr<QProcess> process_;
    QString program_; // the encoder's path
    std::string path_, tempPath_;
    int width_ = 0, height_ = 0;
    long long frames_ = 0;
};

} // namespace granoscope
