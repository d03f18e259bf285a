// SPDX-License-Identifier: MIT
#include "model/item_scanner.h"

#include "model/number_separators.h"
#include "model/number_stream.h"
#include "model/particle_model.h"

#include <algorithm>
#include <cerrno>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace granoscope {

namespace {

// Finds where records of output and contact files begin and end by counting items, converting only
// the numbers that decide a record's length or label it. Each scan starts with seek, passes over
// values with skip, takes counts with next and wholeNumber, and reports base_ + pos_ as the place
// to go on from. The scans share one buffer window that refill slides forward: buf_[0] lies at
// file offset base_, pos_ is the reading position and len_ ends the valid bytes. The header has to
// be scanned before the step records, as it yields the grain count and the first record's offset.
constexpr std::size_t BufferBytes = std::size_t{1} << 20;
constexpr std::size_t Block = ItemBlock;
// An item longer than this is no number the readers would take.
constexpr std::size_t MaxItem = NumberStream::MaxItemLength;

} // namespace

// ---- ItemScanner ------------------------------------------------------------------------

ItemScanner::ItemScanner(std::string path, Capacity capacity)
    : path_(std::move(path)), capacity_(capacity), buf_(BufferBytes + Block)
{
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ >= 0) {
        struct stat st {};
        // Reading goes by offset and fileSize relies on st_size, so a directory or pipe is closed
        // again and isOpen() turns false.
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd_);
            fd_ = -1;
        }
    }
}

ItemScanner::~ItemScanner()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::int64_t ItemScanner::fileSize() const
{
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0)
        return -1;
    return st.st_size;
}

void ItemScanner::seek(std::int64_t offset)
{
    // Scans go forward through a file, each from where the last one ended:
    // bytes already in the buffer are used again instead of being read anew.
    // A later refill reads on behind them, so a file that has grown since is
    // seen too.
    end_ = false;
    // The offset is taken as a boundary between items, so an item byte found there counts as a
    // start.
    lastWasItem_ = false;
    // The upper bound is inclusive: with base_ 1000 and len_ 500, offset 1200 gives pos_ 200 and
    // 1500 gives pos_ 500, where the next refill appends. Offset 1501 would leave a gap, so the
    // buffer is dropped.
    if (offset >= base_ && offset <= base_ + static_cast<std::int64_t>(len_)) {
        pos_ = static_cast<std::size_t>(offset - base_);
        return;
    }
    base_ = offset;
    pos_ = len_ = 0;
}

bool ItemScanner::refill()
{
    if (end_ || fd_ < 0)
        return false;
    // The bytes not yet passed move to the front.
    if (pos_ > 0) {
        // The ranges may overlap, hence memmove. Raising base_ by the amount pos_ falls keeps
        // base_ + pos_ at the same file offset; indexes a caller holds into buf_ must be adjusted,
        // as next does.
        std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
        base_ += static_cast<std::int64_t>(pos_);
        len_ -= pos_;
        pos_ = 0;
    }
    // Reached only with pos_ at 0 and a full buffer. Without this return, pread would be asked for
    // zero bytes and its result of 0 would be taken for the file's end.
    if (len_ >= BufferBytes)
        return true;
    for (;;) {
        const ssize_t got = ::pread(fd_, buf_.data() + len_, BufferBytes - len_,
                                    base_ + static_cast<std::int64_t>(len_));
        if (got < 0 && errno == EINTR)
            continue;
        ++reads_;
        // A read error sets end_ just as the file's end does; the next seek clears it, so a later
        // scan tries again.
        if (got <= 0) {
            end_ = true;
            return false;
        }
        len_ += static_cast<std::size_t>(got);
        bytesRead_ += got;
        return true;
    }
}

bool ItemScanner::skip(std::int64_t n, bool endIsFinal)
{
    // A count of zero succeeds without touching the file, even at its end.
    if (n <= 0)
        return true;
    // Find the n-th item start from pos_.
    for (;;) {
        if (pos_ + Block > len_ && !end_) {
            refill();
            continue;
        }
        if (pos_ + Block <= len_) {
            const std::uint64_t items = itemBits(buf_.data() + pos_);
            // A start is an item byte whose predecessor is a separator; bit 0 stands for the first
            // byte. For "12 7 " the item bits are 01011, shifted 10110, which leaves 01001: starts
            // at bytes 0 and 3. lastWasItem_ stands in for the byte before the block, so an item
            // crossing two blocks is counted once.
            std::uint64_t starts = items & ~((items << 1) | std::uint64_t{lastWasItem_});
            const int count = std::popcount(starts);
            if (count < n) {
                n -= count;
                lastWasItem_ = (items >> 63) != 0;
                pos_ += Block;
                continue;
            }
            // Each pass clears the lowest set bit. With starts 01001 and n = 2, one pass leaves
            // 01000, and the trailing zeros give byte 3.
            for (std::int64_t i = 1; i < n; ++i)
                starts &= starts - 1;
            pos_ += static_cast<std::size_t>(std::countr_zero(starts));
            break;
        }
        // The last bytes of the file, one at a time.
        if (pos_ >= len_)
            return false;
        const bool item = !isNumberSeparator(buf_[pos_]);
        // The order of the tests matters: n drops only at an item's first byte.
        if (item && !lastWasItem_ && --n == 0)
            break;
        lastWasItem_ = item;
        ++pos_;
    }
    // pos_ is at the item's first byte; go to its end.
    lastWasItem_ = true;
    for (;;) {
        while (pos_ < len_ && !isNumberSeparator(buf_[pos_]))
            ++pos_;
        if (pos_ < len_)
            return true;
        if (!refill())
            return endIsFinal;
    }
}

ItemScanner::Item ItemScanner::next(std::string_view& item, std::int64_t& offset, bool endIsFinal)
{
    for (;;) {
        while (pos_ < len_ && isNumberSeparator(buf_[pos_]))
            ++pos_;
        if (pos_ < len_)
            break;
        if (!refill())
            return Item::End;
    }
    std::size_t start = pos_;
    for (;;) {
        while (pos_ < len_ && !isNumberSeparator(buf_[pos_]))
            ++pos_;
        // Checked before refilling, so an endless run of item bytes is given up instead of being
        // carried along.
        if (pos_ - start > MaxItem)
            return Item::TooLong;
        if (pos_ < len_)
            break;
        // Keep the item's first bytes: refill moves them to the front.
        const std::size_t done = pos_ - start;
        pos_ = start;
        const bool more = refill();
        // refill may have moved the item to the front or, once end_ is set, left it in place; pos_
        // tells which. An item at 900 with 4 bytes done resumes at start 0 and pos_ 4 after a
        // move.
        start = pos_;
        pos_ = start + done;
        if (!more) {
            if (!endIsFinal)
                return Item::End;
            break;
        }
    }
    lastWasItem_ = true;
    // The view points into buf_ and holds only until the next refill, so callers convert it before
    // they skip or read on.
    item = std::string_view(buf_.data() + start, pos_ - start);
    offset = base_ + static_cast<std::int64_t>(start);
    return Item::Found;
}

std::optional<std::int64_t> ItemScanner::wholeNumber(std::string_view item)
{
    // Most items that count something are plain digits.
    std::size_t i = item.size() > 0 && (item[0] == '-' || item[0] == '+') ? 1 : 0;
    // Eighteen digits stay below 10^18, so the 64-bit sum cannot overflow. A lone sign, a longer
    // number or one like "12.5" goes on to parseDecimal.
    if (i < item.size() && item.size() - i <= 18) {
        std::int64_t v = 0;
        std::size_t j = i;
        while (j < item.size() && item[j] >= '0' && item[j] <= '9')
            v = v * 10 + (item[j++] - '0');
        if (j == item.size())
            return item[0] == '-' ? -v : v;
    }
    const auto value = parseDecimal(item);
    if (!value)
        return std::nullopt;
    const double r = std::nearbyint(*value);
    // Written as a negated comparison so that NaN is refused too; 9e18 lies below the 64-bit
    // limit, which keeps the cast defined.
    if (!(std::fabs(r) < 9e18))
        return std::nullopt;
    return static_cast<std::int64_t>(r);
}

namespace {

// An item that is no number and one outside 32 bits both give false, so callers mark them Damaged
// alike.
bool fits32(std::optional<std::int64_t> v)
{
    return v && *v >= std::numeric_limits<std::int32_t>::min() &&
           *v <= std::numeric_limits<std::int32_t>::max();
}

} // namespace

ScanResult ItemScanner::scanOutputHeader(bool endIsFinal, std::int32_t& ngrain)
{
    ScanResult r;
    seek(0);
    std::string_view item;
    std::int64_t at = 0;
    const auto whole = [&](std::optional<std::int64_t>& value) {
        const Item got = next(item, at, endIsFinal);
        if (got == Item::TooLong)
            return ScanStatus::Damaged;
        if (got == Item::End)
            return ScanStatus::Incomplete;
        value = wholeNumber(item);
        return fits32(value) ? ScanStatus::Complete : ScanStatus::Damaged;
    };
    r.start = 0;
    if (!skip(3, endIsFinal))
        return r;
    std::optional<std::int64_t> nmat;
    if (const ScanStatus s = whole(nmat); s != ScanStatus::Complete) {
        r.status = s;
        return r;
    }
    // Six values per material record, then the four container values: nmat 2 skips 16 items. A
    // negative nmat counts as no records, as in the reader's loop.
    if (!skip(6 * std::max<std::int64_t>(*nmat, 0) + 4, endIsFinal))
        return r;
    std::int64_t total = 0;
    for (int k = 0; k < 3; ++k) {
        std::optional<std::int64_t> count;
        if (const ScanStatus s = whole(count); s != ScanStatus::Complete) {
            r.status = s;
            return r;
        }
        total += *count;
    }
    if (total > capacity_.elements) {
        r.status = ScanStatus::Damaged;
        return r;
    }
    ngrain = static_cast<std::int32_t>(total);
    r.status = ScanStatus::Complete;
    r.next = base_ + static_cast<std::int64_t>(pos_);
    return r;
}

ScanResult ItemScanner::scanOutputRecord(std::int64_t at, std::int32_t ngrain, bool endIsFinal)
{
    ScanResult r;
    seek(at);
    std::string_view item;
    std::int64_t offset = 0;
    Item got = next(item, offset, endIsFinal);
    if (got != Item::Found) {
        r.status = got == Item::TooLong ? ScanStatus::Damaged : ScanStatus::Incomplete;
        return r;
    }
    r.start = offset;
    const auto step = wholeNumber(item);
    if (!fits32(step)) {
        r.status = ScanStatus::Damaged;
        return r;
    }
    r.step = static_cast<std::int32_t>(*step);
    std::int64_t elements = 0;
    // Each grain takes two values, its element count and five values per element. Two grains with
    // 1 and 3 elements make 1 + 8 + 18 = 27 items with the step number.
    for (std::int32_t g = 1; g <= ngrain; ++g) {
        if (!skip(2, endIsFinal))
            return r;
        got = next(item, offset, endIsFinal);
        if (got != Item::Found) {
            r.status = got == Item::TooLong ? ScanStatus::Damaged : ScanStatus::Incomplete;
            return r;
        }
        const auto nelg = wholeNumber(item);
        const bool narrow = capacity_.sixteenBitCounts();
        if (!nelg ||
            *nelg < (narrow ? std::numeric_limits<std::int16_t>::min()
                            : std::numeric_limits<std::int32_t>::min()) ||
            *nelg > (narrow ? std::numeric_limits<std::int16_t>::max()
                            : std::numeric_limits<std::int32_t>::max())) {
            r.status = ScanStatus::Damaged;
            return r;
        }
        if (*nelg <= 0)
            continue;
        elements += *nelg;
        // Tested before the skip, so a count beyond the capacity ends the scan without reading
        // through the file for its elements.
        if (elements > capacity_.elements) {
            r.status = ScanStatus::Damaged;
            return r;
        }
        if (!skip(5 * *nelg, endIsFinal))
            return r;
    }
    r.status = ScanStatus::Complete;
    r.next = base_ + static_cast<std::int64_t>(pos_);
    return r;
}

ScanResult ItemScanner::scanContactLine(std::int64_t at, bool endIsFinal)
{
    ScanResult r;
    seek(at);
    std::int64_t values[3] = {};
    for (int k = 0; k < 3; ++k) {
        std::string_view item;
        std::int64_t offset = 0;
        const Item got = next(item, offset, endIsFinal);
        if (got != Item::Found) {
            r.status = got == Item::TooLong ? ScanStatus::Damaged : ScanStatus::Incomplete;
            return r;
        }
        if (k == 0)
            r.start = offset;
        const auto v = wholeNumber(item);
        if (!fits32(v)) {
            r.status = ScanStatus::Damaged;
            return r;
        }
        values[k] = *v;
    }
    // The sum is formed in 64 bits and cannot wrap. A line "5 12 3" gives step 5, ncon1 12 and
    // ncont 15, the total of both counts.
    if (values[1] < 0 || values[1] > capacity_.contacts || values[2] < 0 ||
        values[1] + values[2] > capacity_.contacts) {
        r.status = ScanStatus::Damaged;
        return r;
    }
    r.step = static_cast<std::int32_t>(values[0]);
    r.ncon1 = static_cast<std::int32_t>(values[1]);
    r.ncont = static_cast<std::int32_t>(values[1] + values[2]);
    r.status = ScanStatus::Complete;
    r.next = base_ + static_cast<std::int64_t>(pos_);
    return r;
}

ScanResult ItemScanner::scanContactRecords(std::int64_t at, std::int32_t count, bool endIsFinal)
{
    ScanResult r;
    seek(at);
    // Unlike the other record scans, start is the given offset, which may be a separator before
    // the first item.
    r.start = at;
    if (!skip(std::int64_t{7} * count, endIsFinal))
        return r;
    r.status = ScanStatus::Complete;
    r.next = base_ + static_cast<std::int64_t>(pos_);
    return r;
}

} // namespace granoscope
