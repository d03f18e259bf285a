// SPDX-License-Identifier: MIT
#include "cli/log_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ostream>

namespace granoscope {

namespace {

class FileLog : public LogWriter {
  public:
    explicit FileLog(int fd) : fd_(fd) {}
    // Closes the descriptor but writes nothing: lines still in the base class's buffer are lost
    // unless flush() ran first.
    ~FileLog() override { ::close(fd_); }

  protected:
    std::string writeOut(std::string_view bytes) override
    {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            // A return of 0 sets no errno, so it is reported as EIO instead of looping forever.
            if (n <= 0)
                return n < 0 ? std::strerror(errno) : std::strerror(EIO);
            // The system may take only part: of 100 bytes with 60 written, the next pass offers
            // the last 40.
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    }

  private:
    int fd_;
};

class StreamLog : public LogWriter {
  public:
    explicit StreamLog(std::ostream& stream) : stream_(stream) {}

  protected:
    std::string writeOut(std::string_view bytes) override
    {
        // Cleared so that streamError() can't report a stale errno from an earlier call.
        errno = 0;
        stream_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return streamError();
    }
    std::string flushOut() override
    {
        errno = 0;
        stream_.flush();
        return streamError();
    }

  private:
    // The stream keeps no reason of its own; the system's, when it left one.
    std::string streamError() const
    {
        if (stream_)
            return {};
        return errno != 0 ? std::strerror(errno) : "the stream could not be written";
    }

    // Not owned; the stream must outlive this log.
    std::ostream& stream_;
};

} // namespace

bool LogWriter::writeLine(std::string_view line)
{
    if (failed())
        return false;
    // Written out before a line would not fit, so that what reaches the file
    // always ends on a whole line.
    if (buffer_.size() + line.size() + 1 > BufferBytes && !flush())
        return false;
    // With 65000 bytes waiting, a line of 535 still fits the 65536; one of 536 flushes first. A
    // line longer than the whole buffer is still added, in one piece.
    buffer_.append(line);
    buffer_ += '\n';
    return true;
}

bool LogWriter::flush()
{
    if (failed())
        return false;
    if (!buffer_.empty()) {
        error_ = writeOut(buffer_);
        buffer_.clear();
    }
    // Skipped after a failed writeOut(), since an empty result here would erase its reason and let
    // later lines through.
    if (!failed())
        error_ = flushOut();
    return !failed();
}

std::unique_ptr<LogWriter> LogWriter::createFile(const std::string& path, std::string& why)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    return std::make_unique<FileLog>(fd);
}

std::unique_ptr<LogWriter> LogWriter::toStream(std::ostream& stream)
{
    return std::make_unique<StreamLog>(stream);
}

} // namespace granoscope
