// SPDX-License-Identifier: MIT
#pragma once
// A CSV file of granoscope-render other than the statistics (--measures,
// --chains, --grains): opened before the run, so that a path that cannot be
// written is reported at once, and filled after it, as the statistics are.

#include "cli/render_support.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace granoscope::cli {

class CsvOutput {
  public:
    // `what` names the file in a message: "the measures file".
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
        file_.open(*path, std::ios::binary | std::ios::trunc);
        if (file_)
            stream_ = &file_;
        else
            report(std::strerror(errno));
    }

    // Writes the rows; false when the file could not be opened or written.
    bool write(const std::function<void(std::ostream&)>& rows)
    {
        if (!stream_)
            return !failed_;
        rows(*stream_);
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
        err_ << ProgramName << ": " << what_ << " " << path_ << " cannot be written (" << reason
             << ")\n";
        failed_ = true;
    }

    std::string what_;
    std::string path_;
    std::ostream& err_;
    std::ofstream file_;
    std::ostream* stream_ = nullptr;
    bool failed_ = false;
};

} // namespace granoscope::cli
