// SPDX-License-Identifier: MIT
#include "model/model_readers.h"

#include "model/threaded_items.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <vector>

namespace granoscope {

namespace {

[[noreturn]] void capacityError(const NumberStream& in, const ParticleModel& m, const char* what,
                                std::int64_t value)
{
    throw in.errorAtLastItem(what, std::to_string(value) + " (beyond the capacity of " +
                                       std::to_string(m.capacity.elements) + ")");
}

// A grain's element count: a 16-bit field at the default capacity.
std::int32_t readElementCount(NumberStream& in, const ParticleModel& m)
{
    return m.capacity.sixteenBitCounts() ? in.nextInt16("nelg") : in.nextInt32("nelg");
}

// Makes room for element `k`, which must lie within the capacity.
void elementAt(NumberStream& in, ParticleModel& m, int k)
{
    if (k > m.capacity.elements)
        capacityError(in, m, "an element number", k);
    if (static_cast<std::size_t>(k) >= m.elementEntries())
        m.reserveElements(static_cast<std::size_t>(k));
}

int readGrainCounts(NumberStream& in, ParticleModel& m)
{
    m.ng1 = in.nextInt32("ng1");
    m.ng2 = in.nextInt32("ng2");
    m.ng3 = in.nextInt32("ng3");
    const std::int64_t kinds12 = std::int64_t{m.ng1} + m.ng2;
    const std::int64_t total = kinds12 + m.ng3;
    // The sums are 32-bit counts like their parts; one that leaves that range is
    // no count (a wrapped negative sum would become a huge grain count), and the
    // readers compare grain numbers with ng1 + ng2.
    for (const std::int64_t sum : {kinds12, total}) {
        if (sum < std::numeric_limits<std::int32_t>::min() ||
            sum > std::numeric_limits<std::int32_t>::max())
            throw in.errorAtLastItem("grain counts with a 32-bit sum", std::to_string(sum));
    }
    if (total > m.capacity.elements)
        capacityError(in, m, "a grain count", total);
    m.ngrain = static_cast<int>(total);
    if (m.ngrain > 0) {
        m.reserveGrains(static_cast<std::size_t>(m.ngrain));
        // Every grain has an element or more: room for as many at once.
        m.reserveElements(static_cast<std::size_t>(m.ngrain));
    }
    return m.ngrain;
}

// Records of six numbers that the viewer does not use.
void skipRecords(NumberStream& in, std::int32_t count, const char* what)
{
    for (std::int32_t p = 0; p < count; ++p)
        for (int k = 0; k < 6; ++k)
            in.nextReal(what);
}

// The container box (least x, greatest x, least y, greatest y): the walls and
// the extent the view starts from.
void readContainer(NumberStream& in, ParticleModel& m)
{
    const double x1 = in.nextReal("container x1");
    const double x2 = in.nextReal("container x2");
    const double y1 = in.nextReal("container y1");
    const double y2 = in.nextReal("container y2");
    m.setContainer(x1, x2, y1, y2);
    m.xmin = x1;
    m.xmax = x2;
    m.ymin = y1;
    m.ymax = y2;
}

void widen(double& lo, double& hi, double centre, double r)
{
    if (centre - r < lo)
        lo = centre - r;
    if (centre + r > hi)
        hi = centre + r;
}

// Closes the kinds in order: one grain can close more than one kind.
void closeKinds(ParticleModel& m, int g, int counter)
{
    if (g == m.ng1)
        m.nel1 = counter;
    if (g == m.ng1 + m.ng2)
        m.nel2 = counter - m.nel1;
    if (g == m.ngrain)
        m.nel3 = counter - m.nel1 - m.nel2;
}

} // namespace

std::string shortestDecimal(double v)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string modeMessage(double mode1, double mode2, double mode3)
{
    return "mode1=" + shortestDecimal(mode1) + ",mode2=" + shortestDecimal(mode2) +
           ",mode3=" + shortestDecimal(mode3);
}

InputKind readInputFile(NumberStream& in, ParticleModel& m, const LogSink& log)
{
    const double mode1 = in.nextReal("mode1");
    const double h2 = in.nextReal("mode2");
    const double h3 = in.nextReal("mode3");
    if (mode1 == 0) {
        log(std::string(msg::RandomGeneration));
        return InputKind::RandomGeneration;
    }
    double mode2 = 0, mode3 = 0;
    if (h2 != 0 && h2 != 1) {
        in.nextReal("u3");
        log(std::string(msg::OldWithoutMode23));
    } else if (h3 != 0 && h3 != 1 && h3 != 2) {
        mode2 = h2;
        in.nextReal("u2");
        in.nextReal("u3");
        log(std::string(msg::OldWithoutMode3));
    } else {
        mode2 = h2;
        mode3 = h3;
        in.nextReal("u1");
        in.nextReal("u2");
        in.nextReal("u3");
    }
    log(modeMessage(mode1, mode2, mode3));

    skipRecords(in, in.nextInt32("number of property records"), "property record");
    readContainer(in, m);
    in.nextReal("container c5");

    const int ngrain = readGrainCounts(in, m);
    int counter = 0;
    m.nel1 = m.nel2 = m.nel3 = 0;
    for (int g = 1; g <= ngrain; ++g) {
        in.nextReal("grain g1");
        in.nextReal("grain g2");
        m.nelg[g] = readElementCount(in, m);
        const bool disc = g <= m.ng1;
        if (disc && mode2 == 1) {
            if (g > 11000)
                throw in.errorAtLastItem("a kind-1 grain number up to 11000", std::to_string(g));
            for (int k = 0; k < 5; ++k)
                in.nextReal("grain extras");
        }
        for (int k = 0; k < 3; ++k)
            in.nextReal("grain G4");
        for (int j = 0; j < m.nelg[g]; ++j) {
            ++counter;
            elementAt(in, m, counter);
            const int e = counter;
            if (disc) {
                in.nextReal("d1");
                m.rad[e] = in.nextReal("rad");
                m.xe[e] = in.nextReal("x");
                m.ye[e] = in.nextReal("y");
                m.ang[e] = in.nextReal("ang");
            } else {
                in.nextReal("s1");
                const double sx1 = in.nextReal("x1");
                const double sy1 = in.nextReal("y1");
                const double sx2 = in.nextReal("x2");
                const double sy2 = in.nextReal("y2");
                const SegmentGeometry s = segmentFromEnds(sx1, sy1, sx2, sy2);
                m.rad[e] = s.rad;
                m.xe[e] = s.xe;
                m.ye[e] = s.ye;
                m.ang[e] = s.ang;
            }
            m.ndiv[e] = 20;
            widen(m.xmin, m.xmax, m.xe[e], m.rad[e]);
            widen(m.ymin, m.ymax, m.ye[e], m.rad[e]);
        }
        closeKinds(m, g, counter);
    }
    m.nelem = m.nel1 + m.nel2 + m.nel3;
    return InputKind::Packing;
}

void readOutputHeader(NumberStream& in, ParticleModel& m)
{
    for (int k = 0; k < 3; ++k)
        in.nextReal("header");
    skipRecords(in, in.nextInt32("nmat"), "material record");
    readContainer(in, m);
    readGrainCounts(in, m);
}

namespace {

// The names of a step record's items, for errors.
constexpr const char* GrainHead[] = {"grain g1", "grain g2"};
constexpr const char* DiscRecord[] = {"element number", "rad", "x", "y", "ang"};
constexpr const char* SegmentRecord[] = {"element number", "x1", "y1", "x2", "y2"};

} // namespace

void readStepRecord(NumberStream& in, ParticleModel& m, StepReadMode mode)
{
    readStepNumber(in, m);
    readStepBody(in, m, mode);
}

void readStepNumber(NumberStream& in, ParticleModel& m)
{
    m.istep = in.nextInt32("istep");
}

namespace {

// The element k's geometry from its record's four values.
inline void setElement(ParticleModel& m, int k, bool disc, const double* v)
{
    if (disc) {
        m.rad[k] = v[1];
        m.xe[k] = v[2];
        m.ye[k] = v[3];
        m.ang[k] = v[4];
    } else {
        const SegmentGeometry s = segmentFromEnds(v[1], v[2], v[3], v[4]);
        m.rad[k] = s.rad;
        m.xe[k] = s.xe;
        m.ye[k] = s.ye;
        m.ang[k] = s.ang;
    }
}

// What a full read keeps of grain g, whose n elements end at element k: the
// elements' divisions, their radii summed in their order, the extent at
// step 1, the grain's elongation and, at step 1, the kinds.
void finishGrain(ParticleModel& m, int g, int k, int n, bool first, double& radSum)
{
    double bx0 = 0, bx1 = 0, by0 = 0, by1 = 0;
    for (int e = k - n + 1, j = 0; e <= k; ++e, ++j) {
        const double r = m.rad[e], x = m.xe[e], y = m.ye[e];
        m.ndiv[e] = 20;
        radSum += r;
        if (first) {
            if (e == 1) {
                m.xmin = x - r;
                m.xmax = x + r;
                m.ymin = y - r;
                m.ymax = y + r;
            } else {
                widen(m.xmin, m.xmax, x, r);
                widen(m.ymin, m.ymax, y, r);
            }
        }
        if (j == 0) {
            bx0 = x - r;
            bx1 = x + r;
            by0 = y - r;
            by1 = y + r;
        } else {
            widen(bx0, bx1, x, r);
            widen(by0, by1, y, r);
        }
    }
    const double width = bx1 - bx0, height = by1 - by0;
    // A box of no height (an element of zero radius) counts as wide, not as an error.
    const double ratio = height > 0 ? width / height : (width > 0 ? 6.0 : 1.0);
    m.ielong[g] = ratio > 5 ? 1 : (ratio < 0.2 ? -1 : 0);
    if (first) {
        closeKinds(m, g, k);
        m.nelem = m.nel1 + m.nel2 + m.nel3;
    }
}

} // namespace

bool readGrainsOnThreads(NumberStream& in, ParticleModel& m)
{
    const int grains = m.ngrain;
    if (grains < 1 || static_cast<std::size_t>(grains) >= m.nelg.size())
        return false;
    // A step has as many elements as grains or more, and most often as many
    // as the last: a small one is left to the one-thread reader at once.
    if (readThreadsFor(std::max(grains, m.nelem), m.parallelFrom, m.readThreads) < 2)
        return false;
    // A model that has read no step (nor input file) holds no counts: the
    // likeliest is one element a grain.
    const bool none = std::all_of(m.nelg.begin() + 1, m.nelg.begin() + grains + 1,
                                  [](std::int32_t n) { return n == 0; });
    const auto expected = [&](int g) { return none ? 1 : m.nelg[g]; };
    // Items before grain g (from 1): three of its head and five a record;
    // when every grain has as many elements, (g - 1) x as many items.
    const std::int32_t common = std::max(expected(1), 0);
    std::int64_t elements = 0;
    bool uniform = true;
    for (int g = 1; g <= grains; ++g) {
        const std::int32_t n = std::max(expected(g), 0);
        elements += n;
        uniform = uniform && n == common;
    }
    const std::int64_t perGrain = 3 + 5 * std::int64_t{common};
    std::vector<std::int64_t> before;
    if (!uniform) {
        before.resize(static_cast<std::size_t>(grains) + 2);
        for (int g = 1; g <= grains; ++g)
            before[static_cast<std::size_t>(g) + 1] =
                before[static_cast<std::size_t>(g)] + 3 + 5 * std::max(expected(g), 0);
    }
    const auto itemsBefore = [&](std::int64_t g) {
        return uniform ? (g - 1) * perGrain : before[static_cast<std::size_t>(g)];
    };
    const int threads = readThreadsFor(elements, m.parallelFrom, m.readThreads);
    if (threads < 2 || elements > m.capacity.elements)
        return false;
    if (static_cast<std::size_t>(elements) >= m.elementEntries())
        m.reserveElements(static_cast<std::size_t>(elements));
    ThreadedRecords r;
    r.records = grains;
    r.items = itemsBefore(grains + 1);
    // Grain g is record g - 1: the first whose items start at `item` or after.
    r.atOrAfter = [&](std::int64_t item) {
        const std::int64_t record =
            uniform
                ? (item + perGrain - 1) / perGrain
                : std::lower_bound(before.begin() + 1, before.end() - 1, item) - before.begin() - 1;
        const std::int64_t g = std::min<std::int64_t>(record, grains);
        return std::pair{g, itemsBefore(g + 1)};
    };
    r.read = [&](NumberStream& s, std::int64_t from, std::int64_t to) {
        for (auto g = static_cast<int>(from) + 1; g <= to; ++g) {
            double head[2];
            s.nextReals(head, 2, GrainHead);
            const std::int32_t n = readElementCount(s, m);
            if (n != expected(g))
                return false;
            const bool disc = g <= m.ng1;
            // Elements before grain g: its items before, less the heads, in records.
            auto k = static_cast<int>((itemsBefore(g) - 3 * (g - 1)) / 5);
            for (int j = 0; j < n; ++j) {
                double v[5];
                s.nextReals(v, 5, disc ? DiscRecord : SegmentRecord);
                setElement(m, ++k, disc, v);
            }
        }
        return true;
    };
    if (!readOnThreads(in, r, threads))
        return false;
    if (none)
        std::fill(m.nelg.begin() + 1, m.nelg.begin() + grains + 1, 1);
    return true;
}

void readStepBody(NumberStream& in, ParticleModel& m, StepReadMode mode)
{
    const bool full = mode == StepReadMode::Full;
    const bool first = full && m.istep == 1;
    // A model that did not read the header itself (the read-ahead's) may not
    // hold the grains yet.
    if (m.ngrain > 0 && static_cast<std::size_t>(m.ngrain) >= m.nelg.size()) {
        m.reserveGrains(static_cast<std::size_t>(m.ngrain));
        m.reserveElements(static_cast<std::size_t>(m.ngrain));
    }
    if (first)
        m.nel1 = m.nel2 = m.nel3 = 0;
    int k = 0;
    double radSum = 0;
    if (readGrainsOnThreads(in, m)) {
        for (int g = 1; g <= m.ngrain; ++g) {
            const int n = std::max(m.nelg[g], 0);
            k += n;
            if (full)
                finishGrain(m, g, k, n, first, radSum);
        }
    } else {
        for (int g = 1; g <= m.ngrain; ++g) {
            double head[2];
            in.nextReals(head, 2, GrainHead);
            const int n = m.nelg[g] = readElementCount(in, m);
            const bool disc = g <= m.ng1;
            for (int j = 0; j < n; ++j) {
                ++k;
                if (static_cast<std::size_t>(k) >= m.elementEntries() || k > m.capacity.elements)
                    elementAt(in, m, k);
                // The element's number and four values, read as one record.
                double v[5];
                in.nextReals(v, 5, disc ? DiscRecord : SegmentRecord);
                setElement(m, k, disc, v);
            }
            if (full)
                finishGrain(m, g, k, std::max(n, 0), first, radSum);
        }
    }
    if (full)
        m.avrad = k > 0 ? radSum / k : 0.0;
}

} // namespace granoscope
