// SPDX-License-Identifier: MIT
#include "import/line_reader.h"

#include "import/gzip_source.h"
#include "import/import_stop.h"

#include <fast_float/fast_float.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace granoscope {

namespace {

// A file smaller than the buffer gets a buffer of its size (a small file
// costs little memory to set up); one of unknown size, a compressed one
// included, gets the whole buffer at once.
std::size_t firstBufferSize(const ByteSource& source)
{
    const std::int64_t size = source.size();
    if (size < 0 || static_cast<std::uint64_t>(size) >= LineReader::BufferSize)
        return LineReader::BufferSize;
    // The extra byte keeps a full read from filling the buffer. A file of 10000 bytes gets 10001:
    // after the read lastReadFilled_ is false and end_ is below the buffer's size, so the fill()
    // that finds the end of the file does not enlarge the buffer first.
    return std::max<std::size_t>(4096, static_cast<std::size_t>(size) + 1);
}

} // namespace

LineReader::LineReader(std::unique_ptr<ByteSource> source, std::string name)
    : source_(std::move(source)), name_(std::move(name)), buf_(firstBufferSize(*source_))
{}

std::unique_ptr<LineReader> LineReader::openFile(const std::string& path)
{
    std::string why;
    auto source = openInputFile(path, &why);
    if (!source)
        throw ImportError(path, 0, "cannot open the file for reading: " + why);
    return std::make_unique<LineReader>(std::move(source), path);
}

std::unique_ptr<LineReader> LineReader::fromText(std::string text, std::string name)
{
    return std::make_unique<LineReader>(std::make_unique<MemorySource>(std::move(text)),
                                        std::move(name));
}

// Blames the line handed out last, so it suits callers that are working on that line. fill()
// throws for itself with line_ + 1, because the line it is loading has not been counted yet.
void LineReader::fail(const std::string& reason) const
{
    throw ImportError(name_, line_, reason);
}

// Keeps the bytes from pos_ to end_, which are the start of an unfinished line, and adds at least
// one byte behind them when it returns true. The move and the resize both invalidate pointers into
// buf_, so callers must take their start pointer again afterwards.
bool LineReader::fill()
{
    throwIfImportStopped();
    if (eof_)
        return false;
    if (pos_ > 0) {
        std::memmove(buf_.data(), buf_.data() + pos_, end_ - pos_);
        // base_ counts the bytes dropped from the front, which keeps base_ + pos_ the position in
        // the whole file.
        base_ += static_cast<std::int64_t>(pos_);
        end_ -= pos_;
        pos_ = 0;
    }
    // Still full after the move means that one unfinished line takes up the whole buffer. A buffer
    // of 1 MiB doubles to 2 MiB, and a line that fills that too is refused, so a binary file
    // without line breaks cannot eat up the memory.
    if (end_ == buf_.size()) {
        if (buf_.size() >= MaxLineLength + BufferSize)
            throw ImportError(name_, line_ + 1, "line longer than 1 MB: this is no text dump");
        buf_.resize(std::max(buf_.size() * 2, BufferSize));
    } else if (buf_.size() < BufferSize && lastReadFilled_) {
        // A file that has grown since it was opened: the whole buffer from now on.
        buf_.resize(BufferSize);
    }
    std::size_t got = 0;
    try {
        got = source_->read(buf_.data() + end_, buf_.size() - end_);
    } catch (const std::exception& e) {
        throw ImportError(name_, line_ + 1, std::string("read failed: ") + e.what());
    }
    // A short read is no end; only a read of zero bytes is. eof_ then keeps later calls from
    // reading the source again.
    if (got == 0) {
        eof_ = true;
        return false;
    }
    // Must be computed before end_ moves, since it compares with the room that was offered to the
    // read.
    lastReadFilled_ = got == buf_.size() - end_;
    end_ += got;
    return true;
}

// Searches the buffered bytes for a line break and refills until there is one. After a refill the
// search starts over from the line's first byte, because the line may have moved to another
// address.
bool LineReader::next(std::string_view& line)
{
    for (;;) {
        const char* start = buf_.data() + pos_;
        const auto* nl = static_cast<const char*>(std::memchr(start, '\n', end_ - pos_));
        if (nl) {
            std::size_t len = static_cast<std::size_t>(nl - start);
            pos_ += len + 1;
            if (len > 0 && start[len - 1] == '\r')
                --len;
            line = std::string_view(start, len);
            ++line_;
            return true;
        }
        if (!fill()) {
            // Nothing left over means that the file ended with a line break, or is empty: no extra
            // empty line is reported.
            if (pos_ == end_)
                return false;
            // The last line has no line break.
            start = buf_.data() + pos_;
            std::size_t len = end_ - pos_;
            pos_ = end_;
            if (len > 0 && start[len - 1] == '\r')
                --len;
            line = std::string_view(start, len);
            ++line_;
            return true;
        }
    }
}

// Counts line breaks as next() does but builds no views and looks at no content, so blank lines
// count too. An unfinished last line counts as one. With n of zero or less it returns 0 and reads
// nothing.
std::int64_t LineReader::skipLines(std::int64_t n)
{
    std::int64_t done = 0;
    while (done < n) {
        const char* start = buf_.data() + pos_;
        const auto* nl = static_cast<const char*>(std::memchr(start, '\n', end_ - pos_));
        if (nl) {
            pos_ += static_cast<std::size_t>(nl - start) + 1;
            ++line_;
            ++done;
            continue;
        }
        if (!fill()) {
            if (pos_ == end_)
                return done;
            pos_ = end_;
            ++line_;
            return done + 1;
        }
    }
    return done;
}

void splitFields(std::string_view line, std::vector<std::string_view>& fields)
{
    fields.clear();
    const char* const b = line.data();
    const char* const e = b + line.size();
    const char* p = b;
    const char* start = nullptr; // of the field being read, if any
#if defined(__SSE2__)
    // Sixteen characters at a time: a bit per blank or tab, and from them the
    // places where fields start and end.
    const __m128i blank = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t');
    // Starting as if after a separator makes a field at the very first character begin there.
    unsigned before = 1; // the character before this block is a separator
    for (; e - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const auto sep = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, tab))));
        // Bit i of prev tells whether the character before character i is a separator. For "12 7"
        // and a tab, sep has bits 2 and 4 and prev has bits 0, 3 and 5: fields start at 0 and 3
        // and end at 2 and 4.
        const unsigned prev = ((sep << 1) | before) & 0xffffu;
        // Edges alternate between start and end, so start alone tells which one comes next. It
        // outlives the block, which lets a field run across blocks and into the loop for the
        // remaining characters.
        for (unsigned edges = (~sep & prev) | (sep & ~prev & 0xffffu); edges != 0;
             edges &= edges - 1) {
            const char* at = p + __builtin_ctz(edges);
            if (start == nullptr) {
                start = at;
            } else {
                fields.emplace_back(start, static_cast<std::size_t>(at - start));
                start = nullptr;
            }
        }
        before = sep >> 15;
    }
#endif
    for (; p < e; ++p) {
        const bool sep = *p == ' ' || *p == '\t';
        if (start == nullptr && !sep) {
            start = p;
        } else if (start != nullptr && sep) {
            fields.emplace_back(start, static_cast<std::size_t>(p - start));
            start = nullptr;
        }
    }
    if (start != nullptr)
        fields.emplace_back(start, static_cast<std::size_t>(e - start));
}

std::string quotedField(std::string_view field)
{
    return quotedItem(field);
}

double parseReal(const LineReader& in, std::string_view field, const char* what)
{
    double v = 0;
    const char* b = field.data();
    const char* e = b + field.size();
    // from_chars takes no leading plus sign.
    if (b != e && *b == '+')
        ++b;
    const auto r = fast_float::from_chars(b, e, v);
    // The whole field must be used up, so "1.5x" fails, and so does an empty field. "nan" and
    // "inf" do parse, hence the test for a finite value.
    if (r.ec != std::errc() || r.ptr != e || !std::isfinite(v))
        in.fail(std::string("expected a number for ") + what + ", found " + quotedField(field));
    return v;
}

std::int64_t parseWhole(const LineReader& in, std::string_view field, const char* what)
{
    std::int64_t v = 0;
    const char* b = field.data();
    const char* e = b + field.size();
    if (b != e && *b == '+')
        ++b;
    const auto r = std::from_chars(b, e, v);
    if (r.ec == std::errc() && r.ptr == e)
        return v;
    // Some writers print whole numbers as reals ("12.0", "1.2e+01").
    const double d = parseReal(in, field, what);
    // Below 9.0e15 a double still holds every whole number exactly, so the cast loses nothing:
    // "1.2e+01" gives 12, while "12.5" is refused. Digits too long for 64 bits also arrive here
    // and are refused for their size.
    if (d != std::floor(d) || std::fabs(d) > 9.0e15)
        in.fail(std::string("expected a whole number for ") + what + ", found " +
                quotedField(field));
    return static_cast<std::int64_t>(d);
}

} // namespace granoscope
