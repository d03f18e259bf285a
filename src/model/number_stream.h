// SPDX-License-Identifier: MIT
#pragma once
// Free-format numbers (blanks, tabs, commas or line breaks between them) taken
// one after another from a byte source, through a bounded buffer so that a
// multi-gigabyte output file is never held in memory.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace granoscope {

// Where a read went wrong: enough for a developer to find the byte.
class ReadError : public std::runtime_error {
  public:
    ReadError(std::string file, std::int64_t line, std::int64_t column, std::int64_t item,
              std::string expected, std::string found);

    const std::string& file() const { return file_; }
    std::int64_t line() const { return line_; }
    std::int64_t column() const { return column_; }
    std::int64_t item() const { return item_; }
    const std::string& expected() const { return expected_; }
    const std::string& found() const { return found_; }
    // The message without the file name: "line 4, column 17, item 12: expected ..., found ...".
    std::string reason() const;

  private:
    std::string file_;
    std::int64_t line_, column_, item_;
    std::string expected_, found_;
};

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Fills up to n bytes; returns 0 only at the end. Throws std::runtime_error on a failed read.
    virtual std::size_t read(char* buffer, std::size_t n) = 0;
    // Total size when known (for progress), otherwise -1.
    virtual std::int64_t size() const { return -1; }
};

class FileSource : public ByteSource {
  public:
    // nullptr when the path cannot be opened for reading or is not a regular file;
    // then `why`, when given, says which ("No such file or directory", "a folder", ...).
    static std::unique_ptr<FileSource> open(const std::string& path, std::string* why = nullptr);
    ~FileSource() override;
    std::size_t read(char* buffer, std::size_t n) override;
    std::int64_t size() const override { return size_; }

  private:
    friend class NumberStream;
    [[nodiscard]] bool seek(std::int64_t offset);
    explicit FileSource(std::FILE* f, std::int64_t size) : file_(f), size_(size) {}
    std::FILE* file_;
    std::int64_t size_;
};

class MemorySource : public ByteSource {
  public:
    explicit MemorySource(std::string text) : text_(std::move(text)) {}
    std::size_t read(char* buffer, std::size_t n) override;
    std::int64_t size() const override { return static_cast<std::int64_t>(text_.size()); }

  private:
    std::string text_;
    std::size_t pos_ = 0;
};

// An item of a file as a message quotes it: at most 40 bytes, each byte that
// is not printable ASCII (or is a quote or a backslash) as \xNN, so that no
// raw byte of a file reaches a terminal; the start of gzip data is named.
std::string quotedItem(std::string_view item);

// One number typed by the user (a prompt's answer): blanks around it are
// allowed, anything else makes it no number.
[[nodiscard]] std::optional<double> parseDecimal(std::string_view text);

class NumberStream {
  public:
    NumberStream(std::unique_ptr<ByteSource> source, std::string name);

    // nullptr when the file cannot be opened (`why` as for FileSource::open).
    static std::unique_ptr<NumberStream> openFile(const std::string& path,
                                                  std::string* why = nullptr);
    // The file read from byte `offset` on (a step index's entry); nullptr when
    // it cannot be opened. Line numbers in errors count from that byte (see
    // countedFromFileStart).
    static std::unique_ptr<NumberStream> openFileAt(const std::string& path, std::int64_t offset);
    static std::unique_ptr<NumberStream> fromText(std::string text, std::string name = "<memory>");
    // Starts over on another source, keeping the buffer: for reading many
    // small texts one after another.
    void restart(std::unique_ptr<ByteSource> source, std::string name);

    double nextReal(const char* what);
    // `count` numbers in a row into out, the k-th named what[k] in an error:
    // the same as as many nextReal calls, at less cost per number.
    void nextReals(double* out, std::size_t count, const char* const* what);
    // Whole numbers: a value with a fraction is rounded to the nearest whole
    // number, halves to the even one, as the simulation's own readers convert
    // a real into an integer variable. A value outside the type fails.
    std::int32_t nextInt32(const char* what);
    std::int16_t nextInt16(const char* what);

    // True when no further number remains (trailing separators do not count).
    bool atEnd();

    // Where the item read last stands, to refuse it once later items are read.
    struct ItemPlace {
        std::int64_t line, column, item;
    };
    ItemPlace lastItemPlace() const;
    // An error at an item read earlier, a number the reader cannot use once
    // later items are known: it gives that item's line and column.
    ReadError errorAt(const ItemPlace& place, std::string expected, std::string found) const;

    const std::string& name() const { return name_; }
    // The byte openFileAt started at; 0 for a stream read from its start.
    std::int64_t openedAt() const { return openedAt_; }
    std::int64_t bytesConsumed() const { return base_ + static_cast<std::int64_t>(pos_); }
    std::int64_t totalBytes() const { return source_->size(); }
    std::int64_t itemsRead() const { return item_; }
    // A place in the stream to come back to: a read-ahead that turns out not
    // to be wanted is undone by returning to where it started.
    struct Mark {
        std::int64_t offset, line, lineStart, item, tokenOffset, tokenLine, tokenLineStart;
    };
    Mark mark() const;
    // Only a file can be gone back in.
    bool canReturn() const;
    // Back to the mark, line numbers and all; false when the file cannot seek there.
    [[nodiscard]] bool returnTo(const Mark& m);

    // An error at the item read last, with its line and column: for an item
    // that reads as a number but cannot be taken, such as a count beyond a
    // capacity. Before the first item it points at the start of the file.
    ReadError errorAtLastItem(std::string expected, std::string found) const;

    static constexpr std::size_t BufferSize = 1 << 18;
    static constexpr std::size_t MaxItemLength = 4096;
    // Bytes behind the buffer's end, room for the zero that ends every scan.
    static constexpr std::size_t BufferPadding = 16;

  private:
    bool fill(); // make more bytes available; false at the end
    std::string_view nextToken(const char* what);
    [[noreturn]] void fail(const char* what, std::string_view found) const;
    // The item that starts at this file offset is the last one.
    void markItem(std::int64_t offset) { tokenOffset_ = offset; }
    // Lines are counted only when a place is asked for (an error, a mark) and
    // before bytes leave the buffer, not at every separator: the count moves
    // forward to `offset`, still in the buffer, taking the last item's place
    // on the way.
    void countTo(std::int64_t offset) const;
    void placeLastItem() const;
    double parseToken(std::string_view token, const char* what);
    // The next item when it is a plain decimal number wholly in the buffer
    // (most items are); false, with only separators passed, otherwise.
    bool quickNext(double& value, std::string_view& token);
    template <typename Int> Int nextWhole(const char* what, const char* range);

    std::unique_ptr<ByteSource> source_;
    std::string name_;
    std::vector<char> buf_;
    std::size_t pos_ = 0, end_ = 0;
    bool eof_ = false;
    std::int64_t base_ = 0; // file offset of buf_[0]
    std::int64_t item_ = 0;
    std::int64_t tokenOffset_ = 0; // file offset of the last item's first byte
    // Lines counted so far: the bytes before countedOffset_ (never behind
    // base_) hold countedLine_ - 1 line ends, the last of them just before
    // countedLineStart_.
    mutable std::int64_t countedOffset_ = 0;
    mutable std::int64_t countedLine_ = 1;
    mutable std::int64_t countedLineStart_ = 0;
    // The line of the item at tokenPlaceOffset_ and its first byte's offset;
    // the last item's place once tokenPlaceOffset_ == tokenOffset_.
    mutable std::int64_t tokenPlaceOffset_ = 0;
    mutable std::int64_t tokenLine_ = 1;
    mutable std::int64_t tokenLineStart_ = 0;
    bool startChecked_ = false; // a byte-order mark at the start was looked for
    std::int64_t openedAt_ = 0;
};

// An error met in a stream that openFileAt opened at byte `offset`, told in
// the lines and items of the whole file: the lines and items before that byte
// are counted then, so that opening in the middle of a file costs nothing.
// The error as it is when the file cannot be read.
ReadError countedFromFileStart(const ReadError& e, std::int64_t offset);

} // namespace granoscope
