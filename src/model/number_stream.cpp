// SPDX-License-Identifier: MIT
#include "model/number_stream.h"

#include "model/number_separators.h"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace granoscope {

namespace {

constexpr std::size_t MaxItemLengthForText = 256;

inline bool isDigit(char c)
{
    return static_cast<unsigned char>(c - '0') < 10;
}

// The powers of ten that a double holds exactly.
constexpr double ExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int MaxExactPower = 22;
// Up to this many digits a whole number fits 64 bits; up to 2^53 it is exact in a double.
constexpr int MaxQuickDigits = 19;
constexpr std::uint64_t MaxExactWhole = std::uint64_t{1} << 53;

// Longer items go the general way, which knows the limits on item length.
constexpr std::ptrdiff_t MaxQuickItem = 40;

std::string describe(std::string_view token)
{
    return quotedItem(token);
}

template <typename Int> Int toWhole(double v, bool& ok)
{
    constexpr auto lo = static_cast<double>(std::numeric_limits<Int>::min());
    constexpr auto hi = static_cast<double>(std::numeric_limits<Int>::max());
    // Most items are whole already and need no rounding.
    if (v >= lo && v <= hi) {
        const auto whole = static_cast<Int>(v);
        if (static_cast<double>(whole) == v) {
            ok = true;
            return whole;
        }
    }
    // Halves go to the even neighbour, as the default rounding mode does.
    const double r = std::nearbyint(v);
    ok = r >= static_cast<double>(std::numeric_limits<Int>::min()) &&
         r <= static_cast<double>(std::numeric_limits<Int>::max());
    return ok ? static_cast<Int>(r) : Int{0};
}

} // namespace

namespace {

// "file:line:column: item n: expected ..., found ..."; without a line, no position.
std::string readErrorText(const std::string& file, std::int64_t line, std::int64_t column,
                          std::int64_t item, const std::string& expected, const std::string& found)
{
    std::string where = file + ":";
    if (line > 0)
        where += std::to_string(line) + ":" + std::to_string(column) + ":";
    return where + " item " + std::to_string(item) + ": expected " + expected + ", found " + found;
}

} // namespace

ReadError::ReadError(std::string file, std::int64_t line, std::int64_t column, std::int64_t item,
                     std::string expected, std::string found)
    : std::runtime_error(readErrorText(file, line, column, item, expected, found)),
      file_(std::move(file)), line_(line), column_(column), item_(item),
      expected_(std::move(expected)), found_(std::move(found))
{}

std::string ReadError::reason() const
{
    std::string where;
    if (line_ > 0)
        where = "line " + std::to_string(line_) + ", column " + std::to_string(column_) + ", ";
    return where + "item " + std::to_string(item_) + ": expected " + expected_ + ", found " +
           found_;
}

std::unique_ptr<FileSource> FileSource::open(const std::string& path, std::string* why)
{
    const auto refuse = [why](std::string reason) {
        if (why)
            *why = std::move(reason);
        return nullptr;
    };
    struct stat st {};
    if (path.empty())
        return refuse("no file name");
    if (::stat(path.c_str(), &st) != 0)
        return refuse(std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        return refuse("it is a folder");
    // A FIFO or a device could block the reader or never end.
    if (!S_ISREG(st.st_mode))
        return refuse("it is not a regular file (a FIFO, socket or device)");
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return refuse(std::strerror(errno));
    // We read in large blocks of our own; a second stdio buffer would only copy.
    std::setvbuf(f, nullptr, _IONBF, 0);
    return std::unique_ptr<FileSource>(new FileSource(f, static_cast<std::int64_t>(st.st_size)));
}

FileSource::~FileSource()
{
    std::fclose(file_);
}

bool FileSource::seek(std::int64_t offset)
{
    return offset >= 0 && ::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) == 0;
}

std::size_t FileSource::read(char* buffer, std::size_t n)
{
    // A run that is still being written grows after we met its end: look again.
    std::clearerr(file_);
    const std::size_t got = std::fread(buffer, 1, n, file_);
    if (got == 0 && std::ferror(file_))
        throw std::runtime_error(std::string("read failed: ") + std::strerror(errno));
    return got;
}

std::size_t MemorySource::read(char* buffer, std::size_t n)
{
    const std::size_t got = std::min(n, text_.size() - pos_);
    std::memcpy(buffer, text_.data() + pos_, got);
    pos_ += got;
    return got;
}

NumberStream::NumberStream(std::unique_ptr<ByteSource> source, std::string name)
    : source_(std::move(source)), name_(std::move(name)), buf_(BufferSize + BufferPadding, '\0')
{}

void NumberStream::restart(std::unique_ptr<ByteSource> source, std::string name)
{
    source_ = std::move(source);
    name_ = std::move(name);
    pos_ = end_ = 0;
    buf_[0] = '\0';
    eof_ = false;
    base_ = 0;
    item_ = 0;
    tokenOffset_ = 0;
    countedOffset_ = 0;
    countedLine_ = 1;
    countedLineStart_ = 0;
    tokenPlaceOffset_ = 0;
    tokenLine_ = 1;
    tokenLineStart_ = 0;
    startChecked_ = false;
}

bool NumberStream::canReturn() const
{
    return dynamic_cast<const FileSource*>(source_.get()) != nullptr;
}

bool NumberStream::returnTo(const Mark& m)
{
    auto* file = dynamic_cast<FileSource*>(source_.get());
    if (!file || !file->seek(m.offset))
        return false;
    pos_ = end_ = 0;
    buf_[0] = '\0';
    eof_ = false;
    base_ = m.offset;
    item_ = m.item;
    tokenOffset_ = m.tokenOffset;
    countedOffset_ = m.offset;
    countedLine_ = m.line;
    countedLineStart_ = m.lineStart;
    tokenPlaceOffset_ = m.tokenOffset;
    tokenLine_ = m.tokenLine;
    tokenLineStart_ = m.tokenLineStart;
    return true;
}

NumberStream::Mark NumberStream::mark() const
{
    placeLastItem();
    countTo(bytesConsumed());
    return {bytesConsumed(), countedLine_, countedLineStart_, item_,
            tokenOffset_,    tokenLine_,   tokenLineStart_};
}

void NumberStream::countTo(std::int64_t offset) const
{
    if (offset <= countedOffset_)
        return;
    const char* const b = buf_.data();
    const char* const from = b + (countedOffset_ - base_);
    const char* const to = b + (offset - base_);
    if (const std::int64_t feeds = countLineFeeds(from, to)) {
        countedLine_ += feeds;
        const auto* last =
            static_cast<const char*>(::memrchr(from, '\n', static_cast<std::size_t>(to - from)));
        countedLineStart_ = base_ + (last - b) + 1;
    }
    countedOffset_ = offset;
}

void NumberStream::placeLastItem() const
{
    // An item is only ever marked at or after the counted bytes, so its
    // place is found before the count passes it.
    if (tokenPlaceOffset_ == tokenOffset_)
        return;
    countTo(tokenOffset_);
    tokenPlaceOffset_ = tokenOffset_;
    tokenLine_ = countedLine_;
    tokenLineStart_ = countedLineStart_;
}

std::unique_ptr<NumberStream> NumberStream::openFile(const std::string& path, std::string* why)
{
    auto source = FileSource::open(path, why);
    if (!source)
        return nullptr;
    return std::make_unique<NumberStream>(std::move(source), path);
}

std::unique_ptr<NumberStream> NumberStream::openFileAt(const std::string& path, std::int64_t offset)
{
    auto source = FileSource::open(path);
    if (!source || !source->seek(offset))
        return nullptr;
    auto stream = std::make_unique<NumberStream>(std::move(source), path);
    stream->base_ = offset;
    stream->countedOffset_ = offset;
    stream->countedLineStart_ = offset;
    stream->openedAt_ = offset;
    return stream;
}

std::unique_ptr<NumberStream> NumberStream::fromText(std::string text, std::string name)
{
    return std::make_unique<NumberStream>(std::make_unique<MemorySource>(std::move(text)),
                                          std::move(name));
}

bool NumberStream::fill()
{
    // No early return at an end met before: the file may have grown since.
    const std::size_t keep = end_ - pos_;
    if (pos_ > 0) {
        // The lines of the bytes that go, and the last item's place if it is among them.
        placeLastItem();
        countTo(bytesConsumed());
        std::memmove(buf_.data(), buf_.data() + pos_, keep);
        base_ += static_cast<std::int64_t>(pos_);
        pos_ = 0;
        end_ = keep;
    }
    // The byte after the last one read is a zero, neither digit nor separator:
    // the quick scan stops there without counting.
    buf_[end_] = '\0';
    std::size_t got = 0;
    try {
        got = source_->read(buf_.data() + end_, BufferSize - end_);
    } catch (const std::runtime_error& e) {
        placeLastItem();
        countTo(bytesConsumed());
        throw ReadError(name_, countedLine_, bytesConsumed() - countedLineStart_ + 1, item_ + 1,
                        "readable bytes", e.what());
    }
    if (got == 0) {
        eof_ = true;
        return false;
    }
    eof_ = false;
    end_ += got;
    buf_[end_] = '\0';
    if (!startChecked_) {
        // Some editors put a UTF-8 byte-order mark first; it is no item.
        startChecked_ = true;
        if (base_ == 0 && pos_ == 0 && end_ >= 3 &&
            std::memcmp(buf_.data(), "\xEF\xBB\xBF", 3) == 0) {
            pos_ = 3;
            countedOffset_ = 3;
            countedLineStart_ = 3;
        }
    }
    return true;
}

bool NumberStream::atEnd()
{
    for (;;) {
        while (pos_ < end_) {
            if (!isNumberSeparator(buf_[pos_]))
                return false;
            ++pos_;
        }
        if (!fill())
            return true;
    }
}

NumberStream::ItemPlace NumberStream::lastItemPlace() const
{
    placeLastItem();
    return {tokenLine_, tokenOffset_ - tokenLineStart_ + 1, item_};
}

ReadError NumberStream::errorAt(const ItemPlace& place, std::string expected,
                                std::string found) const
{
    return ReadError(name_, place.line, place.column, place.item, std::move(expected),
                     std::move(found));
}

ReadError NumberStream::errorAtLastItem(std::string expected, std::string found) const
{
    return errorAt(lastItemPlace(), std::move(expected), std::move(found));
}

void NumberStream::fail(const char* what, std::string_view found) const
{
    throw errorAtLastItem(std::string("number for ") + what, std::string(found));
}

std::string_view NumberStream::nextToken(const char* what)
{
    if (atEnd()) {
        markItem(bytesConsumed());
        ++item_;
        fail(what, "end of file");
    }
    markItem(bytesConsumed());
    std::size_t len = 0;
    for (;;) {
        while (pos_ + len < end_ && !isNumberSeparator(buf_[pos_ + len]))
            ++len;
        // Checked before the end of the item is known, so that the limit holds
        // wherever the item lies in the buffer, not only across its end.
        if (len > MaxItemLength) {
            ++item_;
            fail(what, describe(std::string_view(buf_.data() + pos_, len)) + " (item too long)");
        }
        if (pos_ + len < end_ || eof_)
            break;
        if (!fill())
            break;
    }
    ++item_;
    std::string_view token(buf_.data() + pos_, len);
    pos_ += len;
    return token;
}

double NumberStream::parseToken(std::string_view token, const char* what)
{
    const char* first = token.data();
    const char* last = first + token.size();
    if (first != last && *first == '+') {
        ++first;
        if (first != last && (*first == '+' || *first == '-'))
            fail(what, describe(token));
    }
    double value = 0;
    auto result = fast_float::from_chars(first, last, value);
    if (result.ec == std::errc() && result.ptr == last && std::isfinite(value))
        return value;
    // Fortran writes double precision exponents with a D.
    if (token.size() < 64 && token.find_first_of("dD") != std::string_view::npos) {
        char copy[64];
        const std::size_t n = static_cast<std::size_t>(last - first);
        for (std::size_t i = 0; i < n; ++i)
            copy[i] = (first[i] == 'd' || first[i] == 'D') ? 'e' : first[i];
        result = fast_float::from_chars(copy, copy + n, value);
        if (result.ec == std::errc() && result.ptr == copy + n && std::isfinite(value))
            return value;
    }
    fail(what, describe(token));
}

std::optional<double> parseDecimal(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    if (text.empty() || text.size() > MaxItemLengthForText)
        return std::nullopt;
    // One stream per thread serves every answer: its buffer is sized for
    // output files, far too large to allocate and clear for a typed line.
    thread_local NumberStream stream(std::make_unique<MemorySource>(""), "answer");
    stream.restart(std::make_unique<MemorySource>(std::string(text)), "answer");
    try {
        const double v = stream.nextReal("answer");
        if (!stream.atEnd())
            return std::nullopt;
        return v;
    } catch (const ReadError&) {
        return std::nullopt;
    }
}

#if defined(__GNUC__) || defined(__clang__)
#define GRANOSCOPE_INLINE __attribute__((always_inline)) inline
#else
#define GRANOSCOPE_INLINE inline
#endif

namespace {

// A decimal number at s of up to 19 figures that make a whole number up to
// 2^53, with an exponent of up to four figures, ending on a separator inside
// the buffer: most items. Returns its end, or nullptr when the item is none
// (the general reader takes it).
GRANOSCOPE_INLINE const char* plainNumber(const char* s, double& value)
{
    const char* const first = s;
    const bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        ++s;
    // Digit by digit: the loops follow the usual shapes predictably, and the
    // next item's first byte does not wait for arithmetic on this one's.
    // More than 19 figures may wrap `digits`, but such an item is refused below.
    std::uint64_t digits = 0;
    const char* const whole = s;
    while (isDigit(*s))
        digits = digits * 10 + static_cast<unsigned>(*s++ - '0');
    int count = static_cast<int>(s - whole), scale = 0;
    if (*s == '.') {
        const char* const fraction = ++s;
        while (isDigit(*s))
            digits = digits * 10 + static_cast<unsigned>(*s++ - '0');
        count += static_cast<int>(s - fraction);
        scale = -static_cast<int>(s - fraction);
    }
    if (count == 0 || count > MaxQuickDigits || digits > MaxExactWhole)
        return nullptr;
    int exponent = 0;
    if ((*s | 0x20) == 'e' || (*s | 0x20) == 'd') {
        ++s;
        const bool down = *s == '-';
        if (*s == '-' || *s == '+')
            ++s;
        const char* const figures = s;
        // At most four figures are taken; a longer exponent goes the slow way
        // (summing all of its figures here would overflow).
        while (isDigit(*s) && s - figures < 4)
            exponent = exponent * 10 + (*s++ - '0');
        if (s == figures || isDigit(*s))
            return nullptr;
        if (down)
            exponent = -exponent;
    }
    // The item must end on a separator inside the buffer.
    if (!isNumberSeparator(*s) || s - first > MaxQuickItem)
        return nullptr;
    const std::ptrdiff_t power = exponent + scale;
    if (power < -MaxExactPower || power > MaxExactPower)
        return nullptr;
    double v = static_cast<double>(static_cast<std::int64_t>(digits));
    v = power < 0 ? v / ExactPowersOfTen[-power] : v * ExactPowersOfTen[power];
    value = negative ? -v : v;
    return s;
}

} // namespace

GRANOSCOPE_INLINE bool NumberStream::quickNext(double& value, std::string_view& token)
{
    // The byte after the last one read is a zero, which ends every loop below.
    const char* const b = buf_.data();
    const char* s = b + pos_;
    while (isNumberSeparator(*s))
        ++s;
    pos_ = static_cast<std::size_t>(s - b); // the separators are passed either way
    const char* const end = plainNumber(s, value);
    if (!end)
        return false;
    token = std::string_view(s, static_cast<std::size_t>(end - s));
    markItem(base_ + (s - b));
    ++item_;
    pos_ = static_cast<std::size_t>(end - b);
    return true;
}

void NumberStream::nextReals(double* out, std::size_t count, const char* const* what)
{
    // The place in the buffer kept at hand while the items are plain; the
    // first other one and all after it go one at a time.
    const char* const b = buf_.data();
    const char* s = b + pos_;
    const char* last = nullptr;
    std::size_t k = 0;
    for (; k < count; ++k) {
        while (isNumberSeparator(*s))
            ++s;
        const char* const end = plainNumber(s, out[k]);
        if (!end)
            break;
        last = s;
        s = end;
    }
    if (last) {
        markItem(base_ + (last - b));
        item_ += static_cast<std::int64_t>(k);
    }
    pos_ = static_cast<std::size_t>(s - b);
    for (; k < count; ++k)
        out[k] = nextReal(what[k]);
}

double NumberStream::nextReal(const char* what)
{
    double v;
    std::string_view token;
    if (quickNext(v, token))
        return v;
    return parseToken(nextToken(what), what);
}

template <typename Int> Int NumberStream::nextWhole(const char* what, const char* range)
{
    double v;
    std::string_view token;
    if (!quickNext(v, token)) {
        token = nextToken(what);
        v = parseToken(token, what);
    }
    bool ok = false;
    const auto whole = toWhole<Int>(v, ok);
    if (!ok)
        fail(what, describe(token) + range);
    return whole;
}

std::int32_t NumberStream::nextInt32(const char* what)
{
    return nextWhole<std::int32_t>(what, " (outside the 32-bit range)");
}

std::int16_t NumberStream::nextInt16(const char* what)
{
    return nextWhole<std::int16_t>(what, " (outside the 16-bit range)");
}

ReadError countedFromFileStart(const ReadError& e, std::int64_t offset)
{
    auto source = FileSource::open(e.file());
    if (!source || offset <= 0)
        return e;
    std::int64_t lines = 0, items = 0, done = 0;
    bool inItem = false;
    std::vector<char> buffer(1 << 16);
    while (done < offset) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::int64_t>(offset - done, buffer.size()));
        std::size_t got = 0;
        try {
            got = source->read(buffer.data(), want);
        } catch (const std::runtime_error&) {
            return e;
        }
        if (got == 0)
            return e;
        std::size_t from = 0;
        // A byte-order mark at the very start is no item.
        if (done == 0 && got >= 3 && std::memcmp(buffer.data(), "\xEF\xBB\xBF", 3) == 0)
            from = 3;
        for (std::size_t i = from; i < got; ++i) {
            const char c = buffer[i];
            const bool separator = isNumberSeparator(c);
            lines += c == '\n';
            items += !separator && !inItem;
            inItem = !separator;
        }
        done += static_cast<std::int64_t>(got);
    }
    return ReadError(e.file(), e.line() + lines, e.column(), e.item() + items, e.expected(),
                     e.found());
}

std::string quotedItem(std::string_view item)
{
    // A gzip file's first two bytes: say what it is rather than show its bytes.
    if (item.size() >= 2 && static_cast<unsigned char>(item[0]) == 0x1f &&
        static_cast<unsigned char>(item[1]) == 0x8b)
        return "gzip-compressed data (unpack the file first)";
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < item.size() && i < 40; ++i) {
        const auto c = static_cast<unsigned char>(item[i]);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += Hex[c >> 4];
            out += Hex[c & 15];
        }
    }
    if (item.size() > 40)
        out += "...";
    out += '"';
    return out;
}

} // namespace granoscope
