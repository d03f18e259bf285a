// SPDX-License-Identifier: MIT
// NumberStream: free-format numbers through a bounded buffer, and the errors
// that say where a file went wrong.

#include "expect_read_error.h"
#include "model/number_stream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace granoscope {
namespace {

using testing::expectReadError;

// The end test comes before each read, so separators after the last item end the loop instead of
// making nextReal throw for a missing item. A text without items gives an empty vector, and a
// malformed item's ReadError goes through to the test.
std::vector<double> readAll(const std::string& text)
{
    auto in = NumberStream::fromText(text);
    std::vector<double> out;
    while (!in->atEnd())
        out.push_back(in->nextReal("value"));
    return out;
}

TEST(NumberStream, SeparatorsOfEveryKindSplitItems)
{
    // A run of blanks, commas and line breaks separates once, however it is mixed: "  1 ,  2
    // \r\n\n3\t,4" gives exactly four values, with no empty or zero item between them.
    struct Case {
        const char* text;
        std::vector<double> want;
    } cases[] = {
        {"1 2", {1, 2}},  {"1,2", {1, 2}},
        {"1\t2", {1, 2}}, {"1\r\n2", {1, 2}},
        {"1\n2", {1, 2}}, {"  1 ,  2 \r\n\n3\t,4", {1, 2, 3, 4}},
        {"\n\n  7", {7}}, {"-0.5,1e2\n", {-0.5, 100}},
        {"1\v2", {1, 2}}, {"1\f2\f", {1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(readAll(c.text), c.want);
    }
}

TEST(NumberStream, SignsExponentsAndFortranDoublePrecision)
{
    // D and d stand for the exponent letter as e does, so "-1.5D2" is -1.5 times 10 to the 2, or
    // -150. The expected values are all exact in binary, which lets the test compare without a
    // tolerance. A leading zero does not mean octal: "007" is 7.
    struct Case {
        const char* text;
        double want;
    } cases[] = {
        {"+.5", 0.5},     {"-.5", -0.5},     {".25", 0.25},      {"5.", 5.0},
        {"+2", 2.0},      {"-3E+2", -300.0}, {"1e3", 1000.0},    {"2.5e-1", 0.25},
        {"1.0D+00", 1.0}, {"2.5d-1", 0.25},  {"-1.5D2", -150.0}, {"+1.0D+01", 10.0},
        {"0.000", 0.0},   {"007", 7.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto in = NumberStream::fromText(c.text);
        EXPECT_EQ(in->nextReal("value"), c.want);
        // The value alone would not show that the whole item was taken: a reader stopping at the D
        // of "1.0D+00" also returns 1, but leaves "D+00" behind.
        EXPECT_TRUE(in->atEnd());
    }
}

TEST(NumberStream, MalformedItemsFail)
{
    // Several of these start with a valid number ("1.5-3", "1..2", "1/2"), so reading a prefix is
    // not enough: the item must be a number to its last byte. Others are forms that strtod accepts
    // ("0x10", "inf", "nan"), and "1e999" is well formed but beyond the range of a double.
    for (const char* text : {"1.5-3", "abc", "1e", "--1", "+-1", "1..2", "0x10", "inf", "nan",
                             "1e999", "1.5D", "1.0Q+00", "1/2"}) {
        SCOPED_TRACE(text);
        auto in = NumberStream::fromText(text);
        EXPECT_THROW(in->nextReal("value"), ReadError);
    }
}

TEST(NumberStream, EndTestIgnoresTrailingBlanksAndLineBreaks)
{
    // What follows the 2 includes a comma alone on its line; it does not announce a further item.
    auto in = NumberStream::fromText("1 2 \r\n \t\n,\n");
    EXPECT_FALSE(in->atEnd());
    in->nextReal("a");
    // Asking for the end may pass separators but must not consume an item: the 2 is still there
    // for the next read.
    EXPECT_FALSE(in->atEnd());
    in->nextReal("b");
    EXPECT_TRUE(in->atEnd());
    // Asking again at the end gives the same answer.
    EXPECT_TRUE(in->atEnd());

    EXPECT_TRUE(NumberStream::fromText("")->atEnd());
    EXPECT_TRUE(NumberStream::fromText(" \r\n\n ")->atEnd());
}

TEST(NumberStream, BadItemErrorSaysWhereAndWhat)
{
    auto in = NumberStream::fromText("1, 2\n\n  3 1.5-3 4\n", "out-12.dat");
    in->nextReal("a");
    in->nextReal("b");
    in->nextReal("c");
    if (auto e = expectReadError([&] { in->nextReal("rad"); })) {
        EXPECT_EQ(e->file(), "out-12.dat");
        EXPECT_EQ(e->line(), 3);
        EXPECT_EQ(e->column(), 5);
        EXPECT_EQ(e->item(), 4);
        EXPECT_EQ(e->expected(), "number for rad");
        // The item is quoted whole, not just from the minus sign where it stops being a number.
        EXPECT_EQ(e->found(), "\"1.5-3\"");
        EXPECT_NE(std::string(e->what()).find("out-12.dat:3:5"), std::string::npos) << e->what();
    }
}

TEST(NumberStream, EndOfFileErrorCountsTheMissingItem)
{
    auto in = NumberStream::fromText("1 2\n3\n", "input.dat");
    for (int k = 0; k < 3; ++k)
        in->nextReal("x");
    if (auto e = expectReadError([&] { in->nextReal("y"); })) {
        EXPECT_EQ(e->file(), "input.dat");
        EXPECT_EQ(e->item(), 4);
        EXPECT_EQ(e->line(), 3);
        EXPECT_EQ(e->column(), 1);
        EXPECT_EQ(e->expected(), "number for y");
        EXPECT_EQ(e->found(), "end of file");
    }
}

// A tie goes to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, and -2.5 gives -2. Rounding
// halves away from zero, as std::round does, would fail on 2.5, 0.5 and -2.5. Both integer widths
// must follow the same rule.
TEST(NumberStream, WholeNumbersRoundHalvesToEven)
{
    struct Case {
        const char* text;
        int want;
    } cases[] = {
        {"2.5", 2}, {"3.5", 4}, {"0.5", 0},  {"1.5", 2}, {"-2.5", -2}, {"-3.5", -4},
        {"2.4", 2}, {"2.6", 3}, {"-0.4", 0}, {"7", 7},   {"1e2", 100}, {"1.0D+01", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NumberStream::fromText(c.text)->nextInt32("n"), c.want);
        EXPECT_EQ(NumberStream::fromText(c.text)->nextInt16("n"), c.want);
    }
}

TEST(NumberStream, WholeNumbersOutsideTheirTypeFail)
{
    // The range is checked on the rounded value, not on the text: 32767.4 becomes 32767 and fits
    // in 16 bits, while 32767.5 becomes 32768 and does not.
    struct Case {
        const char* text;
        bool fits16, fits32;
    } cases[] = {
        {"32767", true, true},         {"32767.4", true, true},
        {"32767.5", false, true}, // the even neighbour is 32768
        {"32768", false, true},        {"-32768", true, true},
        {"-32768.5", true, true}, // rounds to the even -32768
        {"-32769", false, true},       {"2147483647", false, true},
        {"2147483648", false, false},  {"-2147483648", false, true},
        {"-2147483649", false, false}, {"1e10", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.fits16)
            EXPECT_NO_THROW(NumberStream::fromText(c.text)->nextInt16("nelg"));
        else
            EXPECT_THROW(NumberStream::fromText(c.text)->nextInt16("nelg"), ReadError);
        if (c.fits32)
            EXPECT_NO_THROW(NumberStream::fromText(c.text)->nextInt32("istep"));
        else
            EXPECT_THROW(NumberStream::fromText(c.text)->nextInt32("istep"), ReadError);
    }
    // The lower limit must come back as itself, not merely be accepted.
    EXPECT_EQ(NumberStream::fromText("-32768")->nextInt16("nelg"), -32768);
    // The item is a proper number and has been read by the time its range fails, yet the error
    // must name its own start, column 3, and not the position after it.
    if (auto e = expectReadError([&] {
            auto in = NumberStream::fromText("5 32768");
            in->nextInt16("nelg");
            in->nextInt16("nelg");
        })) {
        EXPECT_EQ(e->item(), 2);
        EXPECT_EQ(e->column(), 3);
        EXPECT_NE(e->found().find("32768"), std::string::npos);
    }
}

// Builds a text whose item `number` starts `before` bytes ahead of the buffer's end.
std::string textStraddlingBuffer(const std::string& number, std::size_t before)
{
    const std::size_t start = NumberStream::BufferSize - before;
    std::string text = "1\n";
    text.append(start - text.size() - 1, ' ');
    text += '\n';
    text += number;
    text += " 2\n";
    return text;
}

TEST(NumberStream, TokenSplitAcrossTheBufferBoundaryParses)
{
    // The number has ten bytes, so each of these offsets cuts it: 1 leaves only the sign in the
    // first buffer, 9 all but the last digit. With 7, a reader that took the buffer's end for the
    // item's end would return -1234.5 and then 678.
    for (std::size_t before : {1u, 3u, 7u, 8u, 9u}) {
        SCOPED_TRACE(before);
        auto in = NumberStream::fromText(textStraddlingBuffer("-1234.5678", before));
        EXPECT_EQ(in->nextReal("a"), 1.0);
        EXPECT_EQ(in->nextReal("b"), -1234.5678);
        EXPECT_EQ(in->nextReal("c"), 2.0);
        EXPECT_TRUE(in->atEnd());
    }
}

TEST(NumberStream, BadTokenAcrossTheBufferBoundaryReportsItsPlace)
{
    // The cut falls after "12", which is a valid number by itself. The error depends on joining
    // both parts before judging the item, and its text must show them joined.
    auto in = NumberStream::fromText(textStraddlingBuffer("12.5-3", 2), "big.dat");
    in->nextReal("a");
    if (auto e = expectReadError([&] { in->nextReal("b"); })) {
        EXPECT_EQ(e->line(), 3);
        EXPECT_EQ(e->column(), 1);
        EXPECT_EQ(e->item(), 2);
        EXPECT_EQ(e->found(), "\"12.5-3\"");
    }
}

TEST(NumberStream, ItemsLongerThanTheLimitFailWhereverTheyLie)
{
    const std::size_t limit = NumberStream::MaxItemLength;
    // Leading zeros keep the value 1 however long the item is.
    const std::string atLimit = std::string(limit - 1, '0') + "1";
    // One byte longer than atLimit with the same value, so only the length can make it fail.
    const std::string overLimit = std::string(limit, '0') + "1";
    // The offsets move the item's end around the buffer's end. At limit, the accepted item ends
    // flush with the buffer and the refused one has its last byte beyond it; at limit + 1 the
    // refused one is flush; at limit + 100 both lie wholly inside.
    for (std::size_t before : {std::size_t{10}, limit / 2, limit, limit + 1, limit + 100}) {
        SCOPED_TRACE(before);
        auto ok = NumberStream::fromText(textStraddlingBuffer(atLimit, before));
        ok->nextReal("a");
        EXPECT_EQ(ok->nextReal("b"), 1.0);
        EXPECT_EQ(ok->nextReal("c"), 2.0);

        auto bad = NumberStream::fromText(textStraddlingBuffer(overLimit, before));
        bad->nextReal("a");
        if (auto e = expectReadError([&] { bad->nextReal("b"); })) {
            EXPECT_EQ(e->item(), 2);
            EXPECT_EQ(e->line(), 3);
            EXPECT_NE(e->found().find("item too long"), std::string::npos) << e->found();
        }
    }
    // An item longer than the whole buffer.
    auto huge = NumberStream::fromText("3 " + std::string(NumberStream::BufferSize * 2, '7'));
    // The item starts in the first buffer and no single buffer can hold it, so the read has to
    // give up rather than wait for a separator.
    huge->nextReal("a");
    EXPECT_THROW(huge->nextReal("b"), ReadError);
}

TEST(NumberStream, TenMegabyteLineOfNumbers)
{
    // Each unit is nine bytes and two items that add up to 1. That makes 1,111,112 repeats, or
    // 10,000,008 bytes on a single line, and the sum must equal the number of repeats.
    const std::string unit = "1.5,-0.5 ";
    const std::size_t repeats = 10'000'000 / unit.size() + 1;
    std::string text;
    text.reserve(repeats * unit.size() + 8);
    for (std::size_t k = 0; k < repeats; ++k)
        text += unit;
    // Columns count from 1, so the byte appended next stands at the present size plus one.
    const std::size_t badColumn = text.size() + 1;
    text += "x";
    auto in = NumberStream::fromText(std::move(text), "long.dat");
    double sum = 0;
    for (std::size_t k = 0; k < 2 * repeats; ++k)
        sum += in->nextReal("v");
    // Every partial sum is a multiple of 0.5 and small enough to be exact, so a lost or doubled
    // item cannot hide behind rounding.
    EXPECT_EQ(sum, static_cast<double>(repeats));
    EXPECT_EQ(in->itemsRead(), static_cast<std::int64_t>(2 * repeats));
    // The end test asks whether an item is left, not whether it is a number.
    EXPECT_FALSE(in->atEnd());
    if (auto e = expectReadError([&] { in->nextReal("v"); })) {
        EXPECT_EQ(e->line(), 1);
        EXPECT_EQ(e->column(), static_cast<std::int64_t>(badColumn));
        EXPECT_EQ(e->found(), "\"x\"");
    }
}

TEST(NumberStream, BinaryBlobFailsWithReadError)
{
    // The lengths are given because a string built from a plain literal would stop at the first
    // NUL.
    std::string blob("1 2 ", 4);
    for (int k = 0; k < 1000; ++k)
        blob += std::string("\0\x01\xff\x7f", 4);
    auto in = NumberStream::fromText(blob);
    in->nextReal("a");
    in->nextReal("b");
    if (auto e = expectReadError([&] { in->nextReal("c"); })) {
        EXPECT_EQ(e->item(), 3);
        // An unprintable byte is shown as an escape, so the message stays readable text. Only the
        // opening quote and the first escape are compared.
        EXPECT_EQ(e->found().substr(0, 5), "\"\\x00");
    }

    // A NUL glued to a number is not a separator either.
    EXPECT_THROW(NumberStream::fromText(std::string("12\0 3", 5))->nextReal("a"), ReadError);

    // Nothing but NULs, more than a buffer full.
    auto zeros = NumberStream::fromText(std::string(NumberStream::BufferSize + 5, '\0'));
    // NULs are no blanks: a file full of them is not empty, and reading it must fail.
    EXPECT_FALSE(zeros->atEnd());
    EXPECT_THROW(zeros->nextReal("a"), ReadError);
}

TEST(NumberStream, FileSourceReadsAndRefusesWhatIsNoFile)
{
    EXPECT_EQ(NumberStream::openFile(""), nullptr);
    EXPECT_EQ(NumberStream::openFile("/nonexistent/granoscope/in.dat"), nullptr);
    // A directory exists but holds no numbers, so it is refused like a missing file, with a null
    // pointer and no exception.
    EXPECT_EQ(NumberStream::openFile("/tmp"), nullptr);

    // The leading :: picks GoogleTest's TempDir, since a plain testing:: inside this namespace
    // finds granoscope::testing first.
    const std::string path = ::testing::TempDir() + "number_stream_test.dat";
    {
        // Binary mode keeps the bytes as written: 8 for the first line with its CR LF and 3 for
        // the second, the 11 that totalBytes must report.
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("3, 4.5\r\n-6\n", f);
        std::fclose(f);
    }
    auto in = NumberStream::openFile(path);
    ASSERT_NE(in, nullptr);
    EXPECT_EQ(in->totalBytes(), 11);
    EXPECT_EQ(in->nextInt32("a"), 3);
    EXPECT_EQ(in->nextReal("b"), 4.5);
    EXPECT_EQ(in->nextReal("c"), -6.0);
    EXPECT_TRUE(in->atEnd());
    EXPECT_EQ(in->name(), path);
    std::remove(path.c_str());
}

TEST(ParseDecimal, AnswersOfThePrompt)
{
    // Here the whole text must be one number. Blanks around it are allowed, but a comma is no
    // separator as it is in a stream, and failure is an empty optional instead of a ReadError.
    struct Case {
        const char* text;
        std::optional<double> want;
    } cases[] = {
        {"12", 12.0},
        {" 7 ", 7.0},
        {"2.5", 2.5},
        {"1e3", 1000.0},
        {"-0.25", -0.25},
        {"\t3\r\n", 3.0},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"1 2", std::nullopt},
        {"1,2", std::nullopt},
        {"12a", std::nullopt},
        {"1.5-3", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parseDecimal(c.text), c.want);
    }
}

// A reader that refuses an item it has read (a count beyond a capacity) may
// have looked past it for the end: the error still names the item's place.
TEST(NumberStream, ErrorAtLastItemNamesThatItemsPlace)
{
    auto in = NumberStream::fromText("7 8\n  60001\n\n\n", "counts.dat");
    in->nextReal("a");
    in->nextReal("b");
    in->nextInt32("count");
    EXPECT_TRUE(in->atEnd()); // passes the line breaks after the count
    // The error is returned, not thrown, so the caller decides when to throw. Its two texts go
    // into the message as given, without added quotes.
    const ReadError e = in->errorAtLastItem("a count", "60001 (beyond the capacity)");
    EXPECT_EQ(e.line(), 2);
    EXPECT_EQ(e.column(), 3);
    EXPECT_EQ(e.item(), 3);
    EXPECT_STREQ(e.what(),
                 "counts.dat:2:3: item 3: expected a count, found 60001 (beyond the capacity)");
}

} // namespace
} // namespace granoscope
