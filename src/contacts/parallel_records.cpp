// SPDX-License-Identifier: MIT
#include "contacts/parallel_records.h"

#include "model/threaded_items.h"

#include <algorithm>
#include <atomic>

namespace granoscope {

namespace {

// Splits the step's items into whole records of seven, two element numbers and five reals, and has
// each thread fill its own slots k + 1 of the contact arrays, which therefore need no lock. The
// threads share one written value, the highest element number, kept in an atomic. It is used once
// they have all succeeded, to make room for the marks.
constexpr std::int64_t ItemsPerRecord = 7;

} // namespace

int recordReadThreads(const ContactState& c)
{
    return readThreadsFor(c.ncont, c.parallelFrom, c.readThreads);
}

bool readRecordsOnThreads(NumberStream& in, ContactState& c, int threads)
{
    const std::int32_t top = c.capacity.elements;
    std::atomic<std::int32_t> highest = 0;
    ThreadedRecords r;
    r.records = c.ncont;
    r.items = ItemsPerRecord * r.records;
    // Rounds up to the next record boundary: item 8 gives record (8 + 6) / 7 = 2 and item 14,
    // while item 7 stays at record 1.
    r.atOrAfter = [](std::int64_t item) {
        const std::int64_t record = (item + ItemsPerRecord - 1) / ItemsPerRecord;
        return std::pair{record, record * ItemsPerRecord};
    };
    r.read = [&](NumberStream& s, std::int64_t from, std::int64_t to) {
        static constexpr const char* Values[] = {"contact x", "contact y", "contact direction",
                                                 "normal force", "seventh contact item"};
        std::int32_t most = 0;
        for (std::int64_t k = from; k < to; ++k) {
            const std::int32_t e1 = s.nextInt32("first element");
            const std::int32_t e2 = s.nextInt32("second element");
            if (e1 < 0 || e1 > top || e2 < -top || e2 > top)
                return false;
            most = std::max({most, e1, e2 < 0 ? -e2 : e2});
            const auto i = static_cast<std::size_t>(k + 1);
            c.iec[i] = {e1, e2};
            double v[5];
            s.nextReals(v, 5, Values);
            c.xc[i] = v[0];
            c.yc[i] = v[1];
            c.angc[i] = v[2];
            c.fn[i] = -v[3];
        }
        // A failed exchange reloads h, so the loop ends as soon as another thread has stored a
        // number at least as high.
        for (std::int32_t h = highest; h < most && !highest.compare_exchange_weak(h, most);)
            ;
        return true;
    };
    if (!readOnThreads(in, r, threads))
        return false;
    c.reserveMarks(static_cast<std::size_t>(highest.load()));
    return true;
}

} // namespace granoscope
