#include "model/number_stream.h"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <sys/stat.h>

namespace granoscope {

namespace {

constexpr std::size_t MaxItemLengthForText = 256;

inline bool isSeparator(char c)
{
    return c == ' ' || c == ',' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\v';
}

std::string describe(std::string_view token)
{
    std::string out = "\"";
    for (std::size_t i = 0; i < token.size() && i < 40; ++i) {
        auto c = static_cast<unsigned char>(token[i]);
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    if (token.size() > 40)
        out += "...";
    out += '"';
    return out;
}

template <typename Int> Int toWhole(double v, bool& ok)
{
    // Halves go to the even neighbour, as the default rounding mode does.
    const double r = std::nearbyint(v);
    ok = r >= static_cast<double>(std::numeric_limits<Int>::min()) &&
         r <= static_cast<double>(std::numeric_limits<Int>::max());
    return ok ? static_cast<Int>(r) : Int{0};
}

} // namespace

ReadError::ReadError(std::string file, std::int64_t line, std::int64_t column, std::int64_t item,
                     std::string expected, std::string found)
    : std::runtime_error(file + ":" + std::to_string(line) + ":" + std::to_string(column) +
                         ": item " + std::to_string(item) + ": expected " + expected +
                         ", found " + found),
      file_(std::move(file)), line_(line), column_(column), item_(item),
      expected_(std::move(expected)), found_(std::move(found))
{
}

std::unique_ptr<FileSource> FileSource::open(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return nullptr;
    // We read in large blocks of our own; a second stdio buffer would only copy.
    std::setvbuf(f, nullptr, _IONBF, 0);
    return std::unique_ptr<FileSource>(new FileSource(f, static_cast<std::int64_t>(st.st_size)));
}

FileSource::~FileSource() { std::fclose(file_); }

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
    : source_(std::move(source)), name_(std::move(name)), buf_(BufferSize)
{
}

std::unique_ptr<NumberStream> NumberStream::openFile(const std::string& path)
{
    auto source = FileSource::open(path);
    if (!source)
        return nullptr;
    return std::make_unique<NumberStream>(std::move(source), path);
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
        std::memmove(buf_.data(), buf_.data() + pos_, keep);
        base_ += static_cast<std::int64_t>(pos_);
        pos_ = 0;
        end_ = keep;
    }
    std::size_t got = 0;
    try {
        got = source_->read(buf_.data() + end_, buf_.size() - end_);
    } catch (const std::runtime_error& e) {
        throw ReadError(name_, line_, bytesConsumed() - lineStart_ + 1, item_ + 1, "readable bytes",
                        e.what());
    }
    if (got == 0) {
        eof_ = true;
        return false;
    }
    eof_ = false;
    end_ += got;
    return true;
}

bool NumberStream::atEnd()
{
    for (;;) {
        while (pos_ < end_) {
            const char c = buf_[pos_];
            if (!isSeparator(c))
                return false;
            if (c == '\n') {
                ++line_;
                lineStart_ = base_ + static_cast<std::int64_t>(pos_) + 1;
            }
            ++pos_;
        }
        if (!fill())
            return true;
    }
}

void NumberStream::fail(const char* what, std::string_view found) const
{
    throw ReadError(name_, line_, tokenOffset_ - lineStart_ + 1, item_,
                    std::string("number for ") + what, std::string(found));
}

std::string_view NumberStream::nextToken(const char* what)
{
    if (atEnd()) {
        tokenOffset_ = bytesConsumed();
        ++item_;
        fail(what, "end of file");
    }
    tokenOffset_ = bytesConsumed();
    std::size_t len = 0;
    for (;;) {
        while (pos_ + len < end_ && !isSeparator(buf_[pos_ + len]))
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
    try {
        auto stream = NumberStream::fromText(std::string(text), "answer");
        const double v = stream->nextReal("answer");
        if (!stream->atEnd())
            return std::nullopt;
        return v;
    } catch (const ReadError&) {
        return std::nullopt;
    }
}

double NumberStream::nextReal(const char* what)
{
    return parseToken(nextToken(what), what);
}

std::int32_t NumberStream::nextInt32(const char* what)
{
    const std::string_view token = nextToken(what);
    bool ok = false;
    const auto v = toWhole<std::int32_t>(parseToken(token, what), ok);
    if (!ok)
        fail(what, describe(token) + " (outside the 32-bit range)");
    return v;
}

std::int16_t NumberStream::nextInt16(const char* what)
{
    const std::string_view token = nextToken(what);
    bool ok = false;
    const auto v = toWhole<std::int16_t>(parseToken(token, what), ok);
    if (!ok)
        fail(what, describe(token) + " (outside the 16-bit range)");
    return v;
}

} // namespace granoscope
