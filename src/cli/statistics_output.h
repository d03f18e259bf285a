// SPDX-License-Identifier: MIT
#pragma once
// The --stats file of granoscope-render.

#include "cli/render_support.h"
#include "contacts/contact_statistics.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

namespace granoscope::cli {

// The --stats file. It is opened before the run, so that a path that cannot be
// written is reported at once, and filled after it; either failure makes the
// command fail without touching the frames.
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
        file_.open(*path, std::ios::binary | std::ios::trunc);
        if (file_) {
            stream_ = &file_;
        } else {
            report(std::strerror(errno));
        }
    }

    // Writes the rows; false when the file could not be opened or written.
    bool write(const StatisticsSeries& series)
    {
        if (!stream_)
            return !failed_;
        series.writeCsv(*stream_);
        stream_->flush();
        if (file_.is_open())
            file_.close();
        if (!*stream_ || (stream_ == &file_ && file_.fail()))
            report("writing failed");
        return !failed_;
    }

  private:
    void report(const std::string& reason)
    {
        err_ << ProgramName << ": the statistics file " << path_ << " cannot be written (" << reason
             << ")\n";
        failed_ = true;
    }

    std::string path_;
    std::ostream& err_;
    std::ofstream file_;
    std::ostream* stream_ = nullptr;
    bool failed_ = false;
};

} // namespace granoscope::cli
