// SPDX-License-Identifier: MIT
#pragma once
// The --stats file of granoscope-render.

#include "cli/render_support.h"
#include "contacts/contact_statistics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

namespace granoscope::cli {

// The --stats file. Its hidden temporary file is made before the run, so that
// a folder that cannot be written is reported at once; the rows go into it
// after the run, and it takes the name asked for only when whole, as the
// frames do: a run that fails or is killed leaves an earlier file as it was.
// Either failure makes the command fail without touching the frames.
class StatisticsOutput {
  public:
    StatisticsOutput(const std::optional<std::string>& path, std::ostream& out, std::ostream& err)
        : path_(path.value_or("")), err_(err)
    {
        if (!path)
            return;
        if (*path == "-") {
            stream_ = &out;
            return;
        }
        const auto slash = path_.find_last_of('/');
        const std::string folder = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
        const std::string name = slash == std::string::npos ? path_ : path_.substr(slash + 1);
        struct stat st {};
        if (name.empty() || (::stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
            report(std::strerror(EISDIR));
            return;
        }
        temp_ = folder + "." + name + "." + std::to_string(::getpid()) + ".part";
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            report(std::strerror(errno));
            temp_.clear();
        }
    }
    ~StatisticsOutput()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!temp_.empty())
            ::unlink(temp_.c_str());
    }
    StatisticsOutput(const StatisticsOutput&) = delete;
    StatisticsOutput& operator=(const StatisticsOutput&) = delete;

    // Writes the rows; false when the file could not be made or written.
    bool write(const StatisticsSeries& series)
    {
        if (stream_) {
            series.writeCsv(*stream_);
            stream_->flush();
            if (!*stream_)
                report("writing failed");
            return !failed_;
        }
        if (fd_ < 0)
            return !failed_;
        std::ostringstream csv;
        series.writeCsv(csv);
        const std::string bytes = csv.str();
        int error = 0;
        for (std::size_t done = 0; done < bytes.size() && error == 0;) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EINTR)
                error = errno;
        }
        if (::close(fd_) != 0 && error == 0 && errno != EINTR)
            error = errno;
        fd_ = -1;
        if (error == 0 && ::rename(temp_.c_str(), path_.c_str()) != 0)
            error = errno;
        if (error != 0)
            report(std::strerror(error));
        else
            temp_.clear();
        return !failed_;
    }

  private:
    void report(const std::string& reason)
    {
        err_ << ProgramName << ": the statistics file " << path_ << " cannot be written (" << reason
             << ")\n";
        failed_ = true;
    }

    std::string path_, temp_;
    std::ostream& err_;
    int fd_ = -1;
    std::ostream* stream_ = nullptr;
    bool failed_ = false;
};

} // namespace granoscope::cli
