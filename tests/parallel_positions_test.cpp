// SPDX-License-Identifier: MIT
// The positions of a large step read on several threads give what the
// one-thread reader gives: the same element values, grain counts and step
// statistics, the same stream position after the step, and for a damaged
// item the same error (file, line, column, item, texts) at the same step,
// wherever the item falls among the threads' chunks.

#include "model/model_readers.h"
#include "viewer_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace granoscope {
namespace {

constexpr int Discs = 24;
constexpr int Segments = 6;
constexpr int Grains = Discs + Segments;

struct Layout {
    const char* name;
    const char* between; // between the items of a record
    const char* eol;     // after a record
    bool exponents;      // the reals written with exponents
};

// Elements of grain g (from 1): one each, or 1, 2, 3 in turn for the discs.
int elementsOf(int g, bool uniform)
{
    return uniform || g > Discs ? 1 : 1 + g % 3;
}

std::string real(double whole, const char* fraction, const Layout& l)
{
    const std::string w = std::to_string(static_cast<long long>(whole));
    return l.exponents ? w + std::string(fraction) + "E+00" : w + fraction;
}

// One step record (its number first); `damaged` (an item of the record, from
// 0 the step number) reads "x1" instead; grain `grown` has one element more.
std::string stepText(int step, const Layout& l, bool uniform, int damaged = -1, int grown = 0)
{
    std::vector<std::string> items = {std::to_string(step)};
    std::vector<bool> endsRecord = {true};
    int e = 0;
    for (int g = 1; g <= Grains; ++g) {
        const int n = elementsOf(g, uniform) + (g == grown);
        for (const std::string& s : {std::to_string(g) + ".0", std::string("1"), std::to_string(n)})
            items.push_back(s);
        endsRecord.insert(endsRecord.end(), {false, false, true});
        for (int j = 0; j < n; ++j) {
            ++e;
            const double x = e * 2 + step, y = (e * 7) % 13;
            items.push_back(std::to_string(e));
            if (g <= Discs)
                items.insert(items.end(), {real(0, ".5", l), real(x, ".25", l), real(y, ".75", l),
                                           "-" + real(e % 4, ".125", l)});
            else // a segment's two ends
                items.insert(items.end(), {real(x, ".0", l), real(y, ".0", l), real(x + 3, ".0", l),
                                           real(y + (e % 3), ".5", l)});
            endsRecord.insert(endsRecord.end(), {false, false, false, false, true});
        }
    }
    std::string text;
    for (std::size_t k = 0; k < items.size(); ++k) {
        text += static_cast<int>(k) == damaged ? std::string("x1") : items[k];
        text += endsRecord[k] ? l.eol : l.between;
    }
    return text;
}

// Items of step 1's record, its number included.
int stepItems(bool uniform)
{
    int items = 1;
    for (int g = 1; g <= Grains; ++g)
        items += 3 + 5 * elementsOf(g, uniform);
    return items;
}

// A model as the output file's header leaves it, with the element counts of
// the run's input file when `counted`.
ParticleModel headerModel(bool uniform, bool counted, int threads)
{
    ParticleModel m;
    m.ng1 = Discs;
    m.ng2 = Segments;
    m.ngrain = Grains;
    m.reserveGrains(Grains);
    if (counted)
        for (int g = 1; g <= Grains; ++g)
            m.nelg[g] = elementsOf(g, uniform);
    m.readThreads = threads;
    m.parallelFrom = threads > 1 ? 1 : std::numeric_limits<std::int32_t>::max();
    return m;
}

// What reading step 1 whole and then step 2's positions leaves.
struct Outcome {
    bool failed = false;
    std::string file, expected, found;
    std::int64_t line = 0, column = 0, item = 0;
    std::vector<double> values; // every element's and grain's numbers, then the statistics
    NumberStream::ItemPlace after{};
    std::int64_t consumed = 0;
};

void keep(Outcome& o, const ParticleModel& m)
{
    for (int g = 1; g <= Grains; ++g)
        o.values.insert(o.values.end(), {double(m.nelg[g]), double(m.ielong[g])});
    // The run's elements and some beyond (the arrays hold the default capacity's).
    for (std::size_t e = 1; e < std::min<std::size_t>(m.elementEntries(), 100); ++e)
        o.values.insert(o.values.end(), {m.rad[e], m.xe[e], m.ye[e], m.ang[e], double(m.ndiv[e])});
    o.values.insert(o.values.end(),
                    {m.avrad, m.xmin, m.xmax, m.ymin, m.ymax, double(m.nel1), double(m.nel2),
                     double(m.nel3), double(m.nelem), double(m.istep)});
}

Outcome readSteps(const std::string& file, ParticleModel m)
{
    Outcome o;
    auto in = NumberStream::openFile(file);
    try {
        readStepRecord(*in, m, StepReadMode::Full);
        keep(o, m);
        o.after = in->lastItemPlace();
        readStepRecord(*in, m, StepReadMode::Positions);
        keep(o, m);
        o.consumed = in->bytesConsumed();
    } catch (const ReadError& e) {
        o.failed = true;
        o.file = e.file();
        o.expected = e.expected();
        o.found = e.found();
        o.line = e.line();
        o.column = e.column();
        o.item = e.item();
        keep(o, m);
    }
    return o;
}

void expectSame(const Outcome& a, const Outcome& b)
{
    EXPECT_EQ(a.failed, b.failed);
    EXPECT_EQ(a.file, b.file);
    EXPECT_EQ(a.expected, b.expected);
    EXPECT_EQ(a.found, b.found);
    EXPECT_EQ(a.line, b.line);
    EXPECT_EQ(a.column, b.column);
    EXPECT_EQ(a.item, b.item);
    EXPECT_EQ(a.after.line, b.after.line);
    EXPECT_EQ(a.after.column, b.after.column);
    EXPECT_EQ(a.after.item, b.after.item);
    EXPECT_EQ(a.consumed, b.consumed);
    if (!a.failed && !b.failed) {
        EXPECT_EQ(a.values, b.values);
    }
}

const Layout Layouts[] = {
    {"blanks and LF", " ", "\n", false}, {"CR LF", "  ", "\r\n", false},
    {"commas", ", ", ",\n", false},      {"exponents, tabs", "\t", "\n", true},
    {"no line breaks", " ", ",", true},
};

TEST(ParallelPositions, SameAsOneThreadForEveryLayoutAndDamage)
{
    for (const bool uniform : {false, true}) {
        // Every item of step 1's body damaged in turn (so the first and last
        // item of every grain and record, wherever the chunks of 2, 3 and 8
        // threads start and end) with the first layout and grains of 1 to 3
        // elements; otherwise the places of a grain in turn, a grain after another.
        const int items = stepItems(uniform);
        for (const Layout& l : Layouts) {
            const int every = !uniform && &l == &Layouts[0] ? 1 : 7;
            std::vector<int> damaged = {-1};
            for (int d = 1; d < items; d += every)
                damaged.push_back(d);
            damaged.push_back(items - 1); // the very last item
            for (const int d : damaged) {
                SCOPED_TRACE(std::string(l.name) + (uniform ? ", one element a grain" : "") +
                             ", damaged item " + std::to_string(d));
                testing::TempDir dir;
                // Step 2 whole, or damaged in its third grain: after step 1
                // the stream must count lines and items as the one-thread
                // reader does. The model's counts from an input file, or none.
                for (const int step2Damage : {-1, 12}) {
                    const std::string file =
                        dir.write("out.dat", stepText(1, l, uniform, d) +
                                                 stepText(2, l, uniform, step2Damage));
                    for (const bool counted : {true, false}) {
                        if (d >= 0 && (step2Damage >= 0 || !counted))
                            continue;
                        const Outcome one = readSteps(file, headerModel(uniform, counted, 1));
                        EXPECT_EQ(one.failed, d >= 0 || step2Damage >= 0);
                        for (const int threads : {2, 3, 8})
                            expectSame(readSteps(file, headerModel(uniform, counted, threads)),
                                       one);
                    }
                }
            }
        }
    }
}

// The threads read a plain step themselves, wherever the model's counts come
// from (an input file, or none: one element a grain), and give the values of
// its text, which the one-thread reader gives too.
TEST(ParallelPositions, ThreadsReadAPlainStep)
{
    for (const bool uniform : {true, false}) {
        for (const bool counted : {true, false}) {
            if (!uniform && !counted)
                continue; // no counts to expect: the one-thread reader reads it
            SCOPED_TRACE(std::string(uniform ? "one element a grain" : "1 to 3 elements") +
                         (counted ? ", counts known" : ", no counts"));
            testing::TempDir dir;
            const std::string file = dir.write("out.dat", stepText(1, Layouts[1], uniform));
            for (const int threads : {2, 3, 8}) {
                ParticleModel m = headerModel(uniform, counted, threads);
                auto in = NumberStream::openFile(file);
                readStepNumber(*in, m);
                ASSERT_TRUE(readGrainsOnThreads(*in, m));
                EXPECT_TRUE(in->atEnd());
                EXPECT_EQ(in->itemsRead(), stepItems(uniform));
                // Element 1: "1 0.5 3.25 7.75 -1.125" (x = 2 e + step, y = 7 e mod 13).
                EXPECT_EQ(m.xe[1], 3.25);
                EXPECT_EQ(m.ye[1], 7.75);
                EXPECT_EQ(m.ang[1], -1.125);
                // The last grain is a segment from (x, y) to (x + 3, y + e % 3 + 0.5).
                int e = 0;
                for (int g = 1; g <= Grains; ++g)
                    e += elementsOf(g, uniform);
                const double x = e * 2 + 1, y = (e * 7) % 13;
                EXPECT_EQ(m.xe[e], x + 1.5);
                EXPECT_EQ(m.ye[e], y + (e % 3 + 0.5) / 2);
                EXPECT_EQ(m.nelg[Grains], 1);
            }
        }
    }
}

// Counts that differ from the model's (a grain grown by an element), a
// count beyond the 16-bit field or the capacity, a file that ends in the
// step: the threads leave them to the one-thread reader.
TEST(ParallelPositions, ChangedCountsEndsAndRefusedItemsAsOneThread)
{
    const Layout& l = Layouts[0];
    const std::string plain = stepText(1, l, true);
    const std::string cases[] = {
        plain + stepText(2, l, true, -1, 5),                     // grain 5 grows in step 2
        stepText(1, l, true, -1, Grains) + stepText(2, l, true), // the last grain, in step 1
        plain.substr(0, plain.size() - 4),                       // cut in the last record
        plain + stepText(2, l, true).substr(0, plain.size() / 2),
        plain + "2\n1.0 1 70000\n", // beyond the 16-bit count
        plain + "2\n1.0 1 30000\n", // beyond the capacity in the end
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(text.size() - 30));
        testing::TempDir dir;
        const std::string file = dir.write("out.dat", text);
        const Outcome one = readSteps(file, headerModel(true, true, 1));
        for (const int threads : {2, 3, 8})
            expectSame(readSteps(file, headerModel(true, true, threads)), one);
    }
}

} // namespace
} // namespace granoscope
