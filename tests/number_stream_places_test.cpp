// SPDX-License-Identifier: MIT
// NumberStream's places and batches: line numbers are counted only when a
// place is asked for (and before bytes leave the buffer), and a record's
// numbers may be read as one batch; both must give exactly what reading item
// by item with a running line count gives, wherever the buffer's refills fall.

#include "expect_read_error.h"
#include "model/number_stream.h"
#include "viewer_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace granoscope {
namespace {

using testing::expectReadError;

// Hands out a text at most `chunk` bytes per read, as a pipe or a file still
// being written may: every refill of the stream's buffer ends somewhere else.
class ChunkSource : public ByteSource {
  public:
    ChunkSource(std::string text, std::size_t chunk) : text_(std::move(text)), chunk_(chunk) {}
    std::size_t read(char* buffer, std::size_t n) override
    {
        const std::size_t got = std::min({n, chunk_, text_.size() - pos_});
        std::memcpy(buffer, text_.data() + pos_, got);
        pos_ += got;
        return got;
    }

  private:
    std::string text_;
    std::size_t chunk_, pos_ = 0;
};

NumberStream chunked(const std::string& text, std::size_t chunk)
{
    return NumberStream(std::make_unique<ChunkSource>(text, chunk), "places.dat");
}

struct PlaceCase {
    const char* name;
    int lines;         // lines of three numbers before the faulty one
    const char* eol;   // how those lines end
    std::size_t chunk; // bytes per read of the source
};

// More lines than one buffer holds, so the count runs over many refills.
const PlaceCase PlaceCases[] = {
    {"short file, whole reads", 3, "\n", SIZE_MAX},
    {"short file, a byte per read", 3, "\n", 1},
    {"long file, whole reads", 40000, "\n", SIZE_MAX},
    {"long file, odd reads", 40000, "\n", 4093},
    {"long file with CR LF, whole reads", 40000, "\r\n", SIZE_MAX},
    {"long file with CR LF, odd reads", 40000, "\r\n", 977},
};

std::string linesOfThree(int lines, const char* eol)
{
    std::string text;
    for (int k = 0; k < lines; ++k)
        text += "1.5 -2 3e1" + std::string(eol);
    return text;
}

// The error of reading the item after a case's lines of three and two more
// items of `tail`, which the case's stream serves in its chunks; a read that
// throws nothing fails the test at the calling line.
std::optional<ReadError> errorAfterLinesAndTwo(const PlaceCase& c, const std::string& tail,
                                               const char* file = __builtin_FILE(),
                                               int line = __builtin_LINE())
{
    NumberStream in = chunked(linesOfThree(c.lines, c.eol) + tail, c.chunk);
    for (int k = 0; k < 3 * c.lines + 2; ++k)
        in.nextReal("value");
    return expectReadError([&] { in.nextReal("z"); }, file, line);
}

TEST(NumberStreamPlaces, ABadItemAfterManyLinesNamesItsLineAndColumn)
{
    for (const PlaceCase& c : PlaceCases) {
        SCOPED_TRACE(c.name);
        if (auto e = errorAfterLinesAndTwo(c, "  7 8 x9\n")) {
            EXPECT_EQ(e->line(), c.lines + 1);
            EXPECT_EQ(e->column(), 7);
            EXPECT_EQ(e->item(), 3 * c.lines + 3);
            EXPECT_EQ(e->found(), "\"x9\"");
        }
    }
}

TEST(NumberStreamPlaces, TheMissingItemAtTheEndNamesTheLastLine)
{
    for (const PlaceCase& c : PlaceCases) {
        SCOPED_TRACE(c.name);
        if (auto e = errorAfterLinesAndTwo(c, "4 5")) {
            EXPECT_EQ(e->line(), c.lines + 1);
            EXPECT_EQ(e->column(), 4);
            EXPECT_EQ(e->item(), 3 * c.lines + 3);
            EXPECT_EQ(e->found(), "end of file");
        }
    }
}

// The last item's bytes can leave the buffer before its place is asked for:
// the end test passes more blank lines than the buffer holds.
TEST(NumberStreamPlaces, TheLastItemKeepsItsPlaceWhenItsBytesLeaveTheBuffer)
{
    const std::string blankLines(NumberStream::BufferSize * 2 + 5, '\n');
    for (const PlaceCase& c : PlaceCases) {
        SCOPED_TRACE(c.name);
        NumberStream in = chunked(linesOfThree(c.lines, c.eol) + "  60001" + blankLines, c.chunk);
        for (int k = 0; k < 3 * c.lines; ++k)
            in.nextReal("value");
        in.nextInt32("count");
        EXPECT_TRUE(in.atEnd());
        const NumberStream::ItemPlace place = in.lastItemPlace();
        EXPECT_EQ(place.line, c.lines + 1);
        EXPECT_EQ(place.column, 3);
        EXPECT_EQ(place.item, 3 * c.lines + 1);
    }
}

// A mark taken after lines counted late, a return to it after the stream read
// on over refills: the places after the return are those of a plain reading.
TEST(NumberStreamPlaces, ReturnToAMarkKeepsLinesCountedLate)
{
    testing::TempDir dir;
    const int lines = 40000;
    const std::string path = dir.write("output.dat", linesOfThree(lines, "\n") + "  bad\n");
    auto in = NumberStream::openFile(path);
    ASSERT_TRUE(in);
    const int before = 3 * 20000 + 1; // ends on the first item of line 20001
    for (int k = 0; k < before; ++k)
        in->nextReal("value");
    const NumberStream::Mark m = in->mark();
    EXPECT_EQ(m.line, 20001);
    EXPECT_EQ(m.item, before);
    for (int k = 0; k < 3 * 15000; ++k)
        in->nextReal("value");
    ASSERT_TRUE(in->returnTo(m));
    EXPECT_EQ(in->lastItemPlace().line, 20001);
    EXPECT_EQ(in->lastItemPlace().column, 1);
    for (int k = before; k < 3 * lines; ++k)
        in->nextReal("value");
    if (auto e = expectReadError([&] { in->nextReal("z"); })) {
        EXPECT_EQ(e->line(), lines + 1);
        EXPECT_EQ(e->column(), 3);
        EXPECT_EQ(e->item(), 3 * lines + 1);
    }
}

// What a reading gives: every value's bits, then the error text if any, the
// items read and the last item's place.
struct Outcome {
    std::vector<std::uint64_t> bits;
    std::string error;
    std::int64_t items = 0;
    std::int64_t line = 0, column = 0;

    bool operator==(const Outcome&) const = default;
};

constexpr const char* RecordNames[] = {"n", "rad", "x", "y", "ang"};

template <class Read> Outcome outcomeOf(NumberStream& in, Read&& read)
{
    Outcome o;
    double v[5] = {};
    try {
        for (int r = 0; r < 3; ++r) {
            read(v);
            for (double d : v)
                o.bits.push_back(std::bit_cast<std::uint64_t>(d));
        }
    } catch (const ReadError& e) {
        o.error = e.what();
    }
    o.items = in.itemsRead();
    o.line = in.lastItemPlace().line;
    o.column = in.lastItemPlace().column;
    return o;
}

TEST(NumberStreamBatch, ARecordReadAtOnceMatchesItemByItem)
{
    const char* const texts[] = {
        "1 2.5 -3.25E+01 4e-3 5\n6 7 8 9 10\n 11 12 13 14 15\n",
        // Items the plain path leaves to the general reader, within a record.
        // One text in two pieces: the parentheses say so.
        ("1 2 1.5D+02 +.5 5.\n6 12345678901234567890123 8 9007199254740993 "
         "1e-300\n11 12 13 14 15"),
        "1,2\t3\r\n4 5\f6\v7 8 9 -0\n11 1e22 1e23 0.1 4.9406564584124654e-324",
        // Errors inside a record name the right item and place.
        "1 2 3 4 5\n6 7 x 9 10\n11 12 13 14 15",
        "1 2 3 4 5\n6 7 8 9 10\n11 12 13",
        "1 2 3 4 5\n6 7 8 9 1e999\n11 12 13 14 15",
        "1 2 3 4 5\n6 7 8 9 --1\n11 12 13 14 15",
    };
    for (const char* text : texts) {
        for (std::size_t chunk : {SIZE_MAX, std::size_t{1}, std::size_t{7}}) {
            SCOPED_TRACE(std::string(text) + " / chunk " + std::to_string(chunk));
            NumberStream single = chunked(text, chunk);
            const Outcome one = outcomeOf(single, [&](double* v) {
                for (int k = 0; k < 5; ++k)
                    v[k] = single.nextReal(RecordNames[k]);
            });
            NumberStream batch = chunked(text, chunk);
            const Outcome all =
                outcomeOf(batch, [&](double* v) { batch.nextReals(v, 5, RecordNames); });
            EXPECT_EQ(all.bits, one.bits);
            EXPECT_EQ(all.error, one.error);
            EXPECT_EQ(all.items, one.items);
            EXPECT_EQ(all.line, one.line);
            EXPECT_EQ(all.column, one.column);
        }
    }
}

// The same record straddling the buffer's end at every byte, with the records
// before it on many lines: batch and single reading agree, and the values are
// those written.
TEST(NumberStreamBatch, ARecordAcrossTheBufferEndReadsWhole)
{
    const std::string record = " 12345 1.23456E-01 -4.5E+02 7.0E+00 -3.14159E+00\n";
    const double expected[] = {12345, 0.123456, -450, 7, -3.14159};
    const std::size_t lines = NumberStream::BufferSize / record.size();
    const std::string head(NumberStream::BufferSize - lines * record.size(), ' ');
    for (std::size_t shift = 0; shift <= record.size(); ++shift) {
        SCOPED_TRACE(shift);
        std::string text = head + std::string(shift, ' ');
        for (std::size_t k = 0; k < lines + 2; ++k)
            text += record;
        NumberStream in = chunked(text, SIZE_MAX);
        double v[5];
        for (std::size_t k = 0; k < lines + 2; ++k) {
            in.nextReals(v, 5, RecordNames);
            for (int j = 0; j < 5; ++j)
                ASSERT_EQ(v[j], expected[j]) << "record " << k << " item " << j;
        }
        EXPECT_TRUE(in.atEnd());
        EXPECT_EQ(in.itemsRead(), static_cast<std::int64_t>(5 * (lines + 2)));
        EXPECT_EQ(in.lastItemPlace().line, static_cast<std::int64_t>(lines + 2));
    }
}

} // namespace
} // namespace granoscope
