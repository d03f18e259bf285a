// SPDX-License-Identifier: MIT
#pragma once
// The item scanner under the step index: reads a run's files by offset and
// splits them into items without converting them, and scans one record at a
// time (only the step numbers and element counts are converted).

#include "model/capacity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace granoscope {

// What a scan of one record found.
enum class ScanStatus {
    Complete,   // the record is whole; the next one starts at `next`
    Incomplete, // the file ends inside the record (it may still be written)
    Damaged     // an item the reader would refuse: the index ends before this record
};

struct ScanResult {
    ScanStatus status = ScanStatus::Incomplete;
    std::int64_t start = -1; // offset of the record's first item
    std::int64_t next = -1;  // where the scan goes on
    std::int32_t step = 0;
    std::int32_t ncon1 = 0, ncont = 0; // contact step lines only
};

// Reads a file by offset and splits it into items without converting them.
// `endIsFinal` says whether an item that ends exactly at the file's end is
// whole (otherwise a writer may still be adding digits to it).
class ItemScanner {
  public:
    explicit ItemScanner(std::string path, Capacity capacity = {});
    ~ItemScanner();
    ItemScanner(const ItemScanner&) = delete;
    ItemScanner& operator=(const ItemScanner&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Current size of the file on disk (-1 when it cannot be read).
    std::int64_t fileSize() const;
    // What the scanner has read from the file so far: calls and bytes.
    std::int64_t reads() const { return reads_; }
    std::int64_t bytesRead() const { return bytesRead_; }

    // The output file's header: where the first step record starts and the grain count.
    ScanResult scanOutputHeader(bool endIsFinal, std::int32_t& ngrain);
    ScanResult scanOutputRecord(std::int64_t at, std::int32_t ngrain, bool endIsFinal);
    // A contact step line (step number, ncon1, further contacts).
    ScanResult scanContactLine(std::int64_t at, bool endIsFinal);
    // `count` contact records of seven items each.
    ScanResult scanContactRecords(std::int64_t at, std::int32_t count, bool endIsFinal);

  private:
    enum class Item { Found, End, TooLong };
    void seek(std::int64_t offset);
    bool refill(); // reads more bytes behind the buffer's end; false at the end
    // Skips `n` items; false when the file ends first.
    [[nodiscard]] bool skip(std::int64_t n, bool endIsFinal);
    // The next item's text and offset.
    Item next(std::string_view& item, std::int64_t& offset, bool endIsFinal);
    // Whole number the reader would make of an item (rounded as it rounds).
    [[nodiscard]] static std::optional<std::int64_t> wholeNumber(std::string_view item);

    std::string path_;
    Capacity capacity_; // the readers' limits: a record beyond them is damaged
    int fd_ = -1;
    std::vector<char> buf_;
    std::int64_t base_ = 0; // file offset of buf_[0]
    std::size_t pos_ = 0, len_ = 0;
    bool end_ = false;         // no bytes behind len_ at the last read
    bool lastWasItem_ = false; // the byte before pos_ belongs to an item
    std::int64_t reads_ = 0, bytesRead_ = 0;
};

} // namespace granoscope
