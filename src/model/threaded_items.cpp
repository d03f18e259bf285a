// SPDX-License-Identifier: MIT
#include "model/threaded_items.h"

#include "io/processors.h"
#include "model/number_separators.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace granoscope {

namespace {

constexpr int MostThreads = 8;

// A part of a buffer read as a file would be.
class ViewSource : public ByteSource {
  public:
    ViewSource(const char* data, std::size_t size) : data_(data), size_(size) {}
    std::size_t read(char* buffer, std::size_t n) override
    {
        n = std::min(n, size_ - pos_);
        std::memcpy(buffer, data_ + pos_, n);
        pos_ += n;
        return n;
    }
    std::int64_t size() const override { return static_cast<std::int64_t>(size_); }

  private:
    const char* data_;
    std::size_t size_, pos_ = 0;
};

// Items that start in [from, to) of b.
std::int64_t countStarts(const char* b, std::size_t from, std::size_t to)
{
    std::int64_t n = 0;
    bool before = from == 0 || isNumberSeparator(b[from - 1]);
    std::size_t p = from;
    // A block at a time: an item starts at a byte that is no separator after one that is.
    for (; p + ItemBlock <= to; p += ItemBlock) {
        const std::uint64_t items = itemBits(b + p);
        n += std::popcount(items & ~((items << 1) | std::uint64_t{!before}));
        before = (items >> 63) == 0;
    }
    for (; p < to; ++p) {
        const bool sep = isNumberSeparator(b[p]);
        n += !sep && before;
        before = sep;
    }
    return n;
}

// Where the `skip`-th item (0-based) starting at or after `from` starts.
std::size_t findStart(const char* b, std::size_t from, std::size_t to, std::int64_t skip)
{
    bool before = from == 0 || isNumberSeparator(b[from - 1]);
    for (std::size_t p = from; p < to; ++p) {
        const bool sep = isNumberSeparator(b[p]);
        if (!sep && before && skip-- == 0)
            return p;
        before = sep;
    }
    return to;
}

// work(0) .. work(n - 1) at once, work(0) on the calling thread.
template <typename Work> void onThreads(std::size_t n, Work work)
{
    std::vector<std::thread> threads;
    for (std::size_t k = 1; k < n; ++k)
        threads.emplace_back(work, k);
    work(std::size_t{0});
    for (std::thread& t : threads)
        t.join();
}

// Line feeds in [from, to) and the offset after the last one (or -1).
void countLines(const char* b, std::size_t from, std::size_t to, std::int64_t& feeds,
                std::int64_t& afterLast)
{
    feeds = countLineFeeds(b + from, b + to);
    afterLast = -1;
    if (feeds > 0)
        afterLast = static_cast<const char*>(::memrchr(b + from, '\n', to - from)) - b + 1;
}

// The rest of a stream's file, mapped: only the pages read are read.
class MappedRest {
  public:
    MappedRest(const NumberStream& in, std::int64_t from)
    {
        const int fd = ::open(in.name().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        struct stat st {};
        const bool same = ::fstat(fd, &st) == 0 && st.st_size == in.totalBytes();
        const std::int64_t left = in.totalBytes() - from;
        if (same && left > 0) {
            const long page = ::sysconf(_SC_PAGESIZE);
            const std::int64_t aligned = from / page * page;
            mapped_ = static_cast<std::size_t>(left + (from - aligned));
            map_ = ::mmap(nullptr, mapped_, PROT_READ, MAP_PRIVATE, fd, aligned);
            if (map_ != MAP_FAILED) {
                bytes_ = static_cast<const char*>(map_) + (from - aligned);
                size_ = static_cast<std::size_t>(left);
            }
        }
        ::close(fd);
    }
    ~MappedRest()
    {
        if (bytes_)
            ::munmap(map_, mapped_);
    }
    MappedRest(const MappedRest&) = delete;
    MappedRest& operator=(const MappedRest&) = delete;

    const char* bytes() const { return bytes_; }
    std::size_t size() const { return size_; }

  private:
    void* map_ = MAP_FAILED;
    std::size_t mapped_ = 0;
    const char* bytes_ = nullptr;
    std::size_t size_ = 0;
};

// The bytes holding the next `need` items of b (an item is not cut: they end
// at a separator or at the file's end), split into chunks of about as many
// items each, with the items before each counted.
struct Chunks {
    std::size_t usable = 0;
    std::vector<std::size_t> cut;        // chunk k is [cut[k], cut[k + 1])
    std::vector<std::int64_t> firstItem; // the items before chunk k
};

// Pieces counted for each chunk: the chunks are made of whole pieces, so the
// more there are, the closer the chunks come to as many items each.
constexpr std::size_t PiecesPerChunk = 16;

bool findChunks(const char* b, std::size_t size, std::int64_t need, std::size_t n, Chunks& ch)
{
    const auto fileLeft = static_cast<std::int64_t>(size);
    // A guess at their length from the bytes an item takes in the first
    // 64 kB, and a little more, doubled until they hold every item.
    std::int64_t guess = need * 12;
    const auto sample = static_cast<std::size_t>(std::min<std::int64_t>(fileLeft, 1 << 16));
    if (const std::int64_t items = countStarts(b, 0, sample); items > 7)
        guess = static_cast<std::int64_t>(static_cast<double>(sample) / static_cast<double>(items) *
                                          static_cast<double>(need) * 1.1);
    const std::size_t pieces = n * PiecesPerChunk;
    std::vector<std::size_t> cut(pieces + 1);
    std::vector<std::int64_t> before(pieces + 1);
    for (std::int64_t want = std::min<std::int64_t>(guess + 4096, fileLeft);;
         want = std::min<std::int64_t>(want * 2, fileLeft)) {
        const bool atEnd = want == fileLeft;
        auto usable = static_cast<std::size_t>(want);
        if (!atEnd)
            while (usable > 0 && !isNumberSeparator(b[usable - 1]))
                --usable;
        for (std::size_t p = 0; p <= pieces; ++p)
            cut[p] = usable * p / pieces;
        onThreads(n, [&](std::size_t k) {
            for (std::size_t p = k * PiecesPerChunk; p < (k + 1) * PiecesPerChunk; ++p)
                before[p + 1] = countStarts(b, cut[p], cut[p + 1]);
        });
        for (std::size_t p = 0; p < pieces; ++p)
            before[p + 1] += before[p];
        if (before[pieces] >= need) {
            // Chunk k from the piece where the k/n-th part of the items starts.
            ch.usable = usable;
            ch.cut.assign(n + 1, usable);
            ch.firstItem.assign(n + 1, before[pieces]);
            std::size_t p = 0;
            for (std::size_t k = 0; k < n; ++k) {
                const auto target = static_cast<std::int64_t>(
                    static_cast<double>(need) * static_cast<double>(k) / static_cast<double>(n));
                while (p < pieces && before[p + 1] <= target)
                    ++p;
                ch.cut[k] = cut[p];
                ch.firstItem[k] = before[p];
            }
            return true;
        }
        if (atEnd)
            return false; // the file ends first: the one-thread reader says where
    }
}

} // namespace

int readThreadsFor(std::int64_t count, std::int64_t from, int threads)
{
    if (count < from)
        return 1;
    if (threads > 0)
        return threads;
    static const int usable = std::min(usableProcessors(), MostThreads);
    return usable;
}

bool readOnThreads(NumberStream& in, const ThreadedRecords& r, int threads)
{
    const std::int64_t need = r.items;
    if (threads < 2 || r.records < 1 || need < 1 || !in.canReturn())
        return false;
    const NumberStream::Mark start = in.mark();
    const MappedRest rest(in, start.offset);
    const char* const b = rest.bytes();
    const auto n = static_cast<std::size_t>(threads);
    Chunks ch;
    if (!b || !findChunks(b, rest.size(), need, n, ch))
        return false;
    const std::size_t usable = ch.usable;
    // A number stream takes a UTF-8 byte-order mark at its own start for no
    // item, and each thread's stream starts at its first record: such bytes
    // there (and at the file's start) are left to the one-thread reader.
    const auto byteOrderMark = [&](std::size_t at) {
        return at + 3 <= usable && std::memcmp(b + at, "\xEF\xBB\xBF", 3) == 0;
    };
    if (start.offset == 0 && byteOrderMark(0))
        return false;

    // Chunk k reads the records that start in it, from the first at or after
    // its first item; the one that reads the last record says where its last
    // item starts.
    std::vector<std::int64_t> firstRecord(n + 1, r.records);
    std::vector<std::size_t> begin(n, usable);
    for (std::size_t k = 0; k < n; ++k) {
        if (ch.firstItem[k] >= need)
            continue;
        const auto [record, item] = r.atOrAfter(ch.firstItem[k]);
        firstRecord[k] = record;
        if (record < r.records)
            begin[k] = findStart(b, ch.cut[k], usable, item - ch.firstItem[k]);
    }
    for (std::size_t k = n; k-- > 1;)
        firstRecord[k - 1] = std::min(firstRecord[k - 1], firstRecord[k]);
    std::atomic<bool> failed = false;
    std::size_t lastStart = 0;
    onThreads(n, [&](std::size_t k) {
        const std::int64_t from = firstRecord[k], to = firstRecord[k + 1];
        if (from >= to)
            return;
        try {
            if (byteOrderMark(begin[k])) {
                failed = true;
                return;
            }
            NumberStream s(std::make_unique<ViewSource>(b + begin[k], usable - begin[k]),
                           in.name());
            if (!r.read(s, from, to)) {
                failed = true;
                return;
            }
            if (to == r.records)
                lastStart = begin[k] + static_cast<std::size_t>(s.mark().tokenOffset);
        } catch (...) {
            failed = true;
        }
    });
    if (failed)
        return false; // the stream has not moved
    std::size_t end = lastStart;
    while (end < usable && !isNumberSeparator(b[end]))
        ++end;

    // The stream past the last item, its lines counted as it counts them.
    std::int64_t feeds = 0, afterLast = -1, tokenFeeds = 0, tokenAfterLast = -1;
    {
        std::vector<std::int64_t> chunkFeeds(n), chunkAfter(n);
        onThreads(n, [&](std::size_t k) {
            countLines(b, lastStart * k / n, lastStart * (k + 1) / n, chunkFeeds[k], chunkAfter[k]);
        });
        for (std::size_t k = 0; k < n; ++k) {
            tokenFeeds += chunkFeeds[k];
            if (chunkAfter[k] >= 0)
                tokenAfterLast = chunkAfter[k];
        }
    }
    countLines(b, lastStart, end, feeds, afterLast);
    NumberStream::Mark after = start;
    after.tokenOffset = start.offset + static_cast<std::int64_t>(lastStart);
    after.tokenLine = start.line + tokenFeeds;
    after.tokenLineStart = tokenAfterLast < 0 ? start.lineStart : start.offset + tokenAfterLast;
    after.offset = start.offset + static_cast<std::int64_t>(end);
    after.line = after.tokenLine + feeds;
    after.lineStart = afterLast < 0 ? after.tokenLineStart : start.offset + afterLast;
    after.item = start.item + need;
    if (!in.returnTo(after))
        return in.returnTo(start) && false;
    return true;
}

} // namespace granoscope
