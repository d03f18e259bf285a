// SPDX-License-Identifier: MIT
#pragma once
// A failure while importing another code's files: where it happened (file and
// line, 0 when the whole file is meant) and why, in words a user can act on.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace granoscope {

class ImportError : public std::runtime_error {
  public:
    ImportError(std::string file, std::int64_t line, std::string reason)
        : std::runtime_error(compose(file, line, reason)), file_(std::move(file)), line_(line),
          reason_(std::move(reason))
    {}

    const std::string& file() const { return file_; }
    std::int64_t line() const { return line_; }
    const std::string& reason() const { return reason_; }

  private:
    static std::string compose(const std::string& file, std::int64_t line,
                               const std::string& reason)
    {
        return file + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + reason;
    }

    std::string file_;
    std::int64_t line_;
    std::string reason_;
};

} // namespace granoscope
