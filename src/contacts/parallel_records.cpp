// SPDX-License-Identifier: MIT
#include "contacts/parallel_records.h"

#include "io/processors.h"
#include "model/number_separators.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace granoscope {

namespace {

constexpr std::int64_t ItemsPerRecord = 7;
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
    for (std::size_t p = from; p < to; ++p) {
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

template <typename Work> void onThreads(int n, Work work)
{
    std::vector<std::thread> threads;
    for (int k = 1; k < n; ++k)
        threads.emplace_back(work, k);
    work(0);
    for (std::thread& t : threads)
        t.join();
}

// Line feeds in [from, to) and the offset after the last one (or `none`).
void countLines(const char* b, std::size_t from, std::size_t to, std::int64_t& feeds,
                std::int64_t& afterLast)
{
    feeds = 0;
    afterLast = -1;
    for (const char* p = b + from;
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(b + to - p))));
         ++p) {
        ++feeds;
        afterLast = p - b + 1;
    }
}

} // namespace

int recordReadThreads(const ContactState& c)
{
    if (c.ncont < c.parallelFrom)
        return 1;
    if (c.readThreads > 0)
        return c.readThreads;
    static const int usable = std::min(usableProcessors(), MostThreads);
    return usable;
}

bool readRecordsOnThreads(NumberStream& in, ContactState& c, int threads)
{
    const std::int64_t records = c.ncont;
    const std::int64_t need = ItemsPerRecord * records;
    if (threads < 2 || records < 1 || !in.canReturn())
        return false;
    const NumberStream::Mark start = in.mark();
    const int fd = ::open(in.name().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool same = ::fstat(fd, &st) == 0 && st.st_size == in.totalBytes();
    const std::int64_t fileLeft = in.totalBytes() - start.offset;
    if (!same || fileLeft <= 0) {
        ::close(fd);
        return false;
    }
    // The rest of the file, mapped: only the pages of the step's records are read.
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::int64_t aligned = start.offset / page * page;
    const auto mapped = static_cast<std::size_t>(fileLeft + (start.offset - aligned));
    void* const map = ::mmap(nullptr, mapped, PROT_READ, MAP_PRIVATE, fd, aligned);
    ::close(fd);
    if (map == MAP_FAILED)
        return false;
    const std::unique_ptr<void, std::function<void(void*)>> unmap(
        map, [mapped](void* p) { ::munmap(p, mapped); });
    const char* const b = static_cast<const char*>(map) + (start.offset - aligned);

    // The bytes of the records: a guess at their length, doubled until they
    // hold every item (an item is not cut: the bytes end at a separator).
    std::size_t usable = 0;
    std::vector<std::int64_t> counts;
    std::vector<std::size_t> cut; // byte chunks for counting
    // The guess: the bytes an item takes in the first 64 kB, and a little more.
    std::int64_t guess = need * 12;
    {
        const auto sample = static_cast<std::size_t>(std::min<std::int64_t>(fileLeft, 1 << 16));
        if (const std::int64_t items = countStarts(b, 0, sample); items > 7)
            guess =
                static_cast<std::int64_t>(static_cast<double>(sample) / static_cast<double>(items) *
                                          static_cast<double>(need) * 1.1);
    }
    for (std::int64_t want = std::min<std::int64_t>(guess + 4096, fileLeft);;
         want = std::min<std::int64_t>(want * 2, fileLeft)) {
        const auto got = static_cast<std::size_t>(want);
        const bool atEnd = want == fileLeft;
        usable = got;
        if (!atEnd)
            while (usable > 0 && !isNumberSeparator(b[usable - 1]))
                --usable;
        cut.assign(static_cast<std::size_t>(threads) + 1, 0);
        for (int k = 0; k <= threads; ++k)
            cut[static_cast<std::size_t>(k)] =
                usable * static_cast<std::size_t>(k) / static_cast<std::size_t>(threads);
        counts.assign(static_cast<std::size_t>(threads), 0);
        onThreads(threads, [&](int k) {
            counts[static_cast<std::size_t>(k)] = countStarts(b, cut[static_cast<std::size_t>(k)],
                                                              cut[static_cast<std::size_t>(k) + 1]);
        });
        std::int64_t total = 0;
        for (const std::int64_t n : counts)
            total += n;
        if (total >= need)
            break;
        if (atEnd)
            return false; // the file ends first: the one-thread reader says where
    }
    // A number stream takes a UTF-8 byte-order mark at its own start for no
    // item, and each chunk's stream starts at its chunk: such bytes there
    // (and at the file's start) are left to the one-thread reader.
    const auto byteOrderMark = [&](std::size_t at) {
        return at + 3 <= usable && std::memcmp(b + at, "\xEF\xBB\xBF", 3) == 0;
    };

    // Where item x starts, through the chunk counts.
    const auto itemStart = [&](std::int64_t x) {
        std::int64_t before = 0;
        for (int k = 0; k < threads; ++k) {
            const std::int64_t n = counts[static_cast<std::size_t>(k)];
            if (x < before + n)
                return findStart(b, cut[static_cast<std::size_t>(k)],
                                 cut[static_cast<std::size_t>(k) + 1], x - before);
            before += n;
        }
        return usable;
    };
    // Record ranges [first[k], first[k + 1]) and their bytes from begin[k].
    std::vector<std::int64_t> first(static_cast<std::size_t>(threads) + 1);
    std::vector<std::size_t> begin(static_cast<std::size_t>(threads) + 1);
    for (int k = 0; k <= threads; ++k)
        first[static_cast<std::size_t>(k)] = records * k / threads;
    const std::int64_t lastItem = need - 1;
    std::size_t lastStart = 0;
    onThreads(threads + 1, [&](int k) {
        if (k < threads)
            begin[static_cast<std::size_t>(k)] =
                itemStart(ItemsPerRecord * first[static_cast<std::size_t>(k)]);
        else
            lastStart = itemStart(lastItem);
    });
    for (int k = 0; k < threads; ++k)
        if (byteOrderMark(begin[static_cast<std::size_t>(k)]))
            return false;
    if (start.offset == 0 && byteOrderMark(0))
        return false;
    std::size_t end = lastStart;
    while (end < usable && !isNumberSeparator(b[end]))
        ++end;
    begin[static_cast<std::size_t>(threads)] = end;

    // Each range read in place, as the one-thread reader reads records.
    std::atomic<bool> failed = false;
    std::vector<std::int32_t> highest(static_cast<std::size_t>(threads), 0);
    const std::int32_t top = c.capacity.elements;
    onThreads(threads, [&](int k) {
        const auto ks = static_cast<std::size_t>(k);
        try {
            NumberStream s(std::make_unique<ViewSource>(b + begin[ks], begin[ks + 1] - begin[ks]),
                           in.name());
            std::int32_t most = 0;
            static constexpr const char* Values[] = {"contact x", "contact y", "contact direction",
                                                     "normal force", "seventh contact item"};
            for (std::int64_t r = first[ks]; r < first[ks + 1] && !failed; ++r) {
                const std::int32_t e1 = s.nextInt32("first element");
                const std::int32_t e2 = s.nextInt32("second element");
                if (e1 < 0 || e1 > top || e2 < -top || e2 > top) {
                    failed = true;
                    return;
                }
                most = std::max({most, e1, e2 < 0 ? -e2 : e2});
                const auto i = static_cast<std::size_t>(r + 1);
                c.iec[i] = {e1, e2};
                double v[5];
                s.nextReals(v, 5, Values);
                c.xc[i] = v[0];
                c.yc[i] = v[1];
                c.angc[i] = v[2];
                c.fn[i] = -v[3];
            }
            highest[ks] = most;
        } catch (...) {
            failed = true;
        }
    });
    if (failed)
        return false; // the stream has not moved

    // The stream past the last item, its lines counted as it counts them.
    std::int64_t feeds = 0, afterLast = -1, tokenFeeds = 0, tokenAfterLast = -1;
    {
        std::vector<std::int64_t> chunkFeeds(static_cast<std::size_t>(threads)),
            chunkAfter(static_cast<std::size_t>(threads));
        onThreads(threads, [&](int k) {
            const auto ks = static_cast<std::size_t>(k);
            countLines(b, lastStart * ks / static_cast<std::size_t>(threads),
                       lastStart * (ks + 1) / static_cast<std::size_t>(threads), chunkFeeds[ks],
                       chunkAfter[ks]);
        });
        for (int k = 0; k < threads; ++k) {
            tokenFeeds += chunkFeeds[static_cast<std::size_t>(k)];
            if (chunkAfter[static_cast<std::size_t>(k)] >= 0)
                tokenAfterLast = chunkAfter[static_cast<std::size_t>(k)];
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
    c.reserveMarks(static_cast<std::size_t>(*std::max_element(highest.begin(), highest.end())));
    return true;
}

} // namespace granoscope
