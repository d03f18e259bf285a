// SPDX-License-Identifier: MIT
#pragma once
// A CSV file of granoscope-render (--stats, --measures, --chains, --grains).

#include "cli/render_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

namespace granoscope::cli {

// A CSV file. Its hidden temporary file is made before the run, so that
// a folder that cannot be written is reported at once; the rows go into it
// after the run, and it takes the name asked for only when whole, as the
// frames do: a run that fails or is killed leaves an earlier file as it was.
// Either failure makes the command fail without touching the frames.
class CsvOutput {
  public:
    // `what` names the file in a message: "the statistics file".
    CsvOutput(std::string what, const std::optional<std::string>& path, std::ostream& out,
              std::ostream& err)
        : what_(std::move(what)), path_(path.value_or("")), err_(err)
    {
        if (!path)
            return;
        if (*path == "-") {
            stream_ = &out;
            return;
        }
        struct stat st {};
        const bool exists = ::stat(path_.c_str(), &st) == 0;
        if (exists && S_ISDIR(st.st_mode)) {
            report(std::strerror(EISDIR));
            return;
        }
        if (exists && !S_ISREG(st.st_mode)) {
            // A device or a pipe (/dev/stdout, a FIFO) is written as it is.
            fd_ = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
            if (fd_ < 0)
                report(std::strerror(errno));
            return;
        }
        // A symbolic link keeps pointing at the file, which is replaced beside it.
        std::error_code ec;
        target_ = exists ? std::filesystem::canonical(path_, ec).string() : path_;
        if (ec || target_.empty())
            target_ = path_;
        const auto slash = target_.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? target_ : target_.substr(slash + 1);
        temp_ = folder + "." + name + "." + std::to_string(::getpid()) + ".part";
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            report(std::strerror(errno));
            temp_.clear();
        }
    }
    ~CsvOutput()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!temp_.empty())
            ::unlink(temp_.c_str());
    }
    CsvOutput(const CsvOutput&) = delete;
    CsvOutput& operator=(const CsvOutput&) = delete;

    // Writes the rows; false when the file could not be made or written.
    [[nodiscard]] bool write(const std::function<void(std::ostream&)>& rows)
    {
        return writePieces([&rows](const Put& put, std::string&) {
            std::ostringstream csv;
            rows(csv);
            return put(csv.str());
        });
    }

    // Takes the bytes of the file piece by piece; false when they cannot be written.
    using Put = std::function<bool(std::string_view)>;
    // Writes what `rows` puts, piece by piece, so that the file is never
    // whole in memory. `rows` returns false when it cannot give all of them,
    // with the reason in `why` (empty: `put` failed).
    bool writePieces(const std::function<bool(const Put& put, std::string& why)>& rows)
    {
        std::string why;
        if (stream_) {
            const bool whole = rows(
                [this](std::string_view bytes) {
                    stream_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                    return static_cast<bool>(*stream_);
                },
                why);
            stream_->flush();
            if (!whole && !why.empty())
                report(why);
            else if (!whole || !*stream_)
                report("writing failed");
            return !failed_;
        }
        if (fd_ < 0)
            return !failed_;
        int error = 0;
        const bool whole = rows(
            [this, &error](std::string_view bytes) {
                for (std::size_t done = 0; done < bytes.size();) {
                    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
                    if (n > 0) {
                        done += static_cast<std::size_t>(n);
                    } else if (n < 0 && errno != EINTR) {
                        error = errno;
                        return false;
                    }
                }
                return true;
            },
            why);
        if (::close(fd_) != 0 && error == 0 && errno != EINTR)
            error = errno;
        fd_ = -1;
        if (whole && error == 0 && !temp_.empty() && ::rename(temp_.c_str(), target_.c_str()) != 0)
            error = errno;
        if (error != 0)
            report(std::strerror(error));
        else if (!whole)
            report(why.empty() ? std::string("writing failed") : why);
        else
            temp_.clear();
        return !failed_;
    }

  private:
    void report(const std::string& reason)
    {
        err_ << ProgramName << ": " << what_ << " " << path_ << " cannot be written (" << reason
             << ")\n";
        failed_ = true;
    }

    std::string what_;
    std::string path_, target_, temp_; // temp_ empty: written in place
    std::ostream& err_;
    int fd_ = -1;
    std::ostream* stream_ = nullptr;
    bool failed_ = false;
};

} // namespace granoscope::cli
