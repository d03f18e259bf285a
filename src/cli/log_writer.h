// SPDX-License-Identifier: MIT
#pragma once
// The --log file of granoscope-render: written as the run goes, nothing kept
// that grows with the run, every write checked. The file ends on a whole line
// whenever the run ends by itself or by a signal.

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace granoscope {

class LogWriter {
  public:
    virtual ~LogWriter() = default;

    // Adds one line (the newline is added here). False once any write failed;
    // later lines are dropped.
    [[nodiscard]] bool writeLine(std::string_view line);
    // Hands everything buffered to the system. False once any write failed.
    [[nodiscard]] bool flush();

    bool failed() const { return !error_.empty(); }
    // Why a write failed ("No space left on device"); empty while none did.
    const std::string& error() const { return error_; }

    // A new or emptied file; nullptr with `why` set when it cannot be created.
    static std::unique_ptr<LogWriter> createFile(const std::string& path, std::string& why);
    // Lines go to a stream (standard output, or a string in tests).
    static std::unique_ptr<LogWriter> toStream(std::ostream& stream);

  protected:
    // Writes all bytes or returns the reason why not.
    virtual std::string writeOut(std::string_view bytes) = 0;
    virtual std::string flushOut() { return {}; }

  private:
    static constexpr std::size_t BufferBytes = 1 << 16;
    std::string buffer_; // whole lines only
    std::string error_;
};

} // namespace granoscope
