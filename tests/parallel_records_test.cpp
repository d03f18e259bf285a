// SPDX-License-Identifier: MIT
// A large step's contact records read on several threads give what the
// one-thread reader gives: the same values, averages and stream position
// after the step, and for a damaged record the same error (file, line,
// column, item, texts) at the same step, wherever the record falls among the
// threads' chunks.

#include "contacts/contact_reader.h"
#include "viewer_test_support.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace granoscope {
namespace {

constexpr int Records = 24;

struct Layout {
    const char* name;
    const char* between; // between the items of a record
    const char* eol;     // after a record
    bool splitRecords;   // a line break in the middle of every record
    bool exponents;      // the reals written with exponents
};

std::string item(int r, int k, const Layout& l)
{
    switch (k) {
    case 0:
        return std::to_string(1 + r % 40) + (r % 3 == 0 ? ".0" : ""); // a whole number as a real
    case 1:
        return r % 5 == 0 ? "0" : std::to_string(-(1 + (r * 7) % 40));
    case 2:
        return l.exponents ? std::to_string(r) + ".5E-1" : std::to_string(r) + ".25";
    case 3:
        return l.exponents ? "1.25e+01" : "12.5";
    case 4:
        return std::to_string(r % 7) + ".125";
    case 5:
        return l.exponents ? "-" + std::to_string(1 + r) + "E0"
                           : "-" + std::to_string(1 + r) + ".5";
    default:
        return "0";
    }
}

// The records of step 1; `damaged` (an item number, from 0) reads "x1" instead.
std::string records(const Layout& l, int damaged = -1, int count = Records)
{
    std::string text;
    for (int r = 0; r < count; ++r) {
        for (int k = 0; k < 7; ++k) {
            const int n = r * 7 + k;
            text += n == damaged ? std::string("x1") : item(r, k, l);
            text += k == 6 ? l.eol : (l.splitRecords && k == 3 ? l.eol : l.between);
        }
    }
    return text;
}

// What reading step 1 and then step 2 leaves.
struct Outcome {
    bool failed = false;
    std::string file, expected, found;
    std::int64_t line = 0, column = 0, item = 0;
    std::int32_t ncont = 0;
    double avfn = 0, avrot = 0;
    std::vector<double> values;
    NumberStream::ItemPlace after{};
    std::int64_t consumed = 0;
};

Outcome readSteps(const std::string& dir, int threads)
{
    Outcome o;
    ParticleModel m;
    m.nelem = 40;
    for (int e = 1; e <= 40; ++e)
        m.ang[e] = 0.01 * e;
    ContactState c;
    c.capacity = {50000, 40000};
    c.parallelFrom = threads > 1 ? 1 : std::numeric_limits<std::int32_t>::max();
    c.readThreads = threads;
    auto steps = NumberStream::openFile(dir + "/cn2.dat");
    auto recordFile = NumberStream::openFile(dir + "/cnt.dat");
    try {
        for (std::int32_t step = 1; step <= 2; ++step) {
            (void)readContactStep(*steps, *recordFile, step, c, m); // c is compared
            if (step == 1) {
                o.ncont = c.ncont;
                o.avfn = c.avfn;
                o.avrot = c.avrot;
                for (int i = 1; i <= c.ncont; ++i)
                    o.values.insert(o.values.end(), {double(c.iec[i][0]), double(c.iec[i][1]),
                                                     c.xc[i], c.yc[i], c.angc[i], c.fn[i]});
                o.after = recordFile->lastItemPlace();
            }
        }
        o.consumed = recordFile->bytesConsumed();
        o.avfn += c.avfn; // step 2's too
    } catch (const ReadError& e) {
        o.failed = true;
        o.file = e.file();
        o.expected = e.expected();
        o.found = e.found();
        o.line = e.line();
        o.column = e.column();
        o.item = e.item();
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
    EXPECT_EQ(a.ncont, b.ncont);
    EXPECT_EQ(a.avfn, b.avfn);
    EXPECT_EQ(a.avrot, b.avrot);
    EXPECT_EQ(a.values, b.values);
    EXPECT_EQ(a.after.line, b.after.line);
    EXPECT_EQ(a.after.column, b.after.column);
    EXPECT_EQ(a.after.item, b.after.item);
    EXPECT_EQ(a.consumed, b.consumed);
}

TEST(ParallelRecords, SameAsOneThreadForEveryLayoutAndDamage)
{
    const Layout layouts[] = {
        {"blanks and LF", " ", "\n", false, false},
        {"CR LF", " ", "\r\n", false, false},
        {"commas", ", ", ",\n", false, false},
        {"exponents, records over two lines", "  ", "\r\n", true, true},
        {"tabs, no line breaks", "\t", ",", false, true},
        {"vertical tabs and form feeds", "\v", "\f\n", false, false},
    };
    // Damaged items: the first, the last of a record, and the last and first
    // items around the chunk boundaries of 2, 3 and 8 threads, the very last
    // item; then one item in every record, at every place of a record in turn.
    std::vector<int> damaged = {
        -1,    0,          6,      7,          7 * 3 - 1, 7 * 3,          7 * 8 - 1,
        7 * 8, 7 * 12 - 1, 7 * 12, 7 * 16 - 1, 7 * 16,    7 * Records - 1};
    const std::size_t specials = damaged.size();
    for (int r = 0; r < Records; ++r)
        damaged.push_back(r * 7 + r % 7);
    for (const Layout& l : layouts) {
        // Every record damaged in turn with the first layout; the others take
        // the places around the chunk boundaries.
        const std::size_t cases = &l == &layouts[0] ? damaged.size() : specials;
        for (std::size_t n = 0; n < cases; ++n) {
            const int d = damaged[n];
            SCOPED_TRACE(std::string(l.name) + ", damaged item " + std::to_string(d));
            testing::TempDir dir;
            dir.write("cn2.dat", "1 " + std::to_string(Records - 3) + " 3\n2 1 0\n");
            // Step 2 whole, or damaged on its second line: after step 1 the
            // stream must count lines and items as the one-thread reader does.
            for (const char* next : {"5 6 1.5 2.5 0.5 -7.0 0\n", "5 6 1.5\n 2.5 y -7.0 0\n"}) {
                dir.write("cnt.dat", records(l, d) + next);
                const Outcome one = readSteps(dir.path(), 1);
                EXPECT_EQ(one.failed, d >= 0 || std::string(next).find('y') != std::string::npos);
                for (const int threads : {2, 3, 8})
                    expectSame(readSteps(dir.path(), threads), one);
            }
        }
    }
}

// A record file that ends inside the step, an element number beyond the
// capacity and a too long item: the threads leave them to the one-thread
// reader, which reports them as always.
TEST(ParallelRecords, EndsAndRefusedItemsAsOneThread)
{
    const Layout plain{"plain", " ", "\n", false, false};
    const std::string cases[] = {
        records(plain, -1, Records - 1),                           // one record short
        records(plain).substr(0, records(plain).size() - 3),       // cut in the last record
        "60000" + records(plain).substr(records(plain).find(' ')), // beyond the capacity
        std::string(5000, '7') + " " + records(plain),             // an item too long
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 20));
        testing::TempDir dir;
        dir.write("cn2.dat", "1 " + std::to_string(Records) + " 0\n2 0 0\n");
        dir.write("cnt.dat", text);
        const Outcome one = readSteps(dir.path(), 1);
        EXPECT_TRUE(one.failed);
        for (const int threads : {2, 3, 8})
            expectSame(readSteps(dir.path(), threads), one);
    }
}

// A byte-order mark at the file's start is no item for the one-thread
// reader; the threads leave such a file to it.
TEST(ParallelRecords, AByteOrderMarkFirstAsOneThread)
{
    const Layout plain{"plain", " ", "\n", false, false};
    testing::TempDir dir;
    dir.write("cn2.dat", "1 " + std::to_string(Records) + " 0\n2 0 0\n");
    dir.write("cnt.dat", "\xEF\xBB\xBF" + records(plain));
    const Outcome one = readSteps(dir.path(), 1);
    EXPECT_FALSE(one.failed);
    EXPECT_EQ(one.ncont, Records);
    for (const int threads : {2, 3, 8})
        expectSame(readSteps(dir.path(), threads), one);
}

} // namespace
} // namespace granoscope
