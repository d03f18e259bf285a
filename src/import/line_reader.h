// SPDX-License-Identifier: MIT
#pragma once
// Lines of a text file, one after another, through a bounded buffer: a dump of
// several gigabytes is read with the same memory as a small one. Also the
// field splitting and number parsing that every importer shares, each failure
// naming the file and the line.

#include "import/import_error.h"
#include "model/number_stream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace granoscope {

class LineReader {
  public:
    LineReader(std::unique_ptr<ByteSource> source, std::string name);

    // Throws ImportError when the file cannot be opened.
    static std::unique_ptr<LineReader> openFile(const std::string& path);
    static std::unique_ptr<LineReader> fromText(std::string text, std::string name);

    // The next line without its line break (and without a carriage return
    // before it); false at the end of the file. The view lives until the next call.
    [[nodiscard]] bool next(std::string_view& line);
    // Passes over n lines; returns how many there were before the end of the file.
    std::int64_t skipLines(std::int64_t n);

    // Number of the line that next() returned last (1-based).
    std::int64_t lineNumber() const { return line_; }
    const std::string& name() const { return name_; }
    std::int64_t bytesConsumed() const { return base_ + static_cast<std::int64_t>(pos_); }
    std::int64_t totalBytes() const { return source_->size(); }

    [[noreturn]] void fail(const std::string& reason) const;

    static constexpr std::size_t BufferSize = 1 << 20;
    static constexpr std::size_t MaxLineLength = 1 << 20;

  private:
    bool fill(); // moves the unread bytes to the front and reads more; false at the end

    std::unique_ptr<ByteSource> source_;
    std::string name_;
    std::vector<char> buf_;
    std::size_t pos_ = 0, end_ = 0;
    std::int64_t base_ = 0;
    std::int64_t line_ = 0;
    bool eof_ = false;
    bool lastReadFilled_ = false; // the last read filled the buffer's free room
};

// Splits at blanks and tabs; fields are views into the line.
void splitFields(std::string_view line, std::vector<std::string_view>& fields);

// Numbers of one field; a field that is not wholly the number fails with the
// reader's file and current line.
double parseReal(const LineReader& in, std::string_view field, const char* what);
std::int64_t parseWhole(const LineReader& in, std::string_view field, const char* what);

// "abc" -> "\"abc\"", cut at 40 characters for messages.
std::string quotedField(std::string_view field);

} // namespace granoscope
