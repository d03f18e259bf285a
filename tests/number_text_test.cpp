// SPDX-License-Identifier: MIT
// Numbers written the same in every locale: printf's %G and %g of the C
// locale, also while the C library's locale writes a decimal comma.

#include "model/number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

namespace granoscope {
namespace {

struct Case {
    double value;
    int digits;
    ExponentLetter letter;
    const char* text;
};

// Each text worked out from the rules of %.NG / %.Ng: N significant digits,
// trailing zeros dropped, the exponent form once the exponent is below -4 or
// at least N, with a sign and two digits at least.
const Case Cases[] = {
    {14.7444873170732, 15, ExponentLetter::Upper, "14.7444873170732"},
    {153.5, 15, ExponentLetter::Upper, "153.5"},
    {173, 15, ExponentLetter::Upper, "173"},
    {0.1, 15, ExponentLetter::Upper, "0.1"},
    {0, 15, ExponentLetter::Upper, "0"},
    {0.00001, 15, ExponentLetter::Upper, "1E-05"},
    {0.0001, 15, ExponentLetter::Upper, "0.0001"},
    {1e20, 15, ExponentLetter::Upper, "1E+20"},
    {-2.5, 7, ExponentLetter::Upper, "-2.5"},
    {1234567, 7, ExponentLetter::Upper, "1234567"},
    {12345678, 7, ExponentLetter::Upper, "1.234568E+07"},
    {std::numeric_limits<double>::infinity(), 15, ExponentLetter::Upper, "INF"},
    {0.5, 4, ExponentLetter::Lower, "0.5"},
    {14.7444873170732, 4, ExponentLetter::Lower, "14.74"},
    {12345.678, 4, ExponentLetter::Lower, "1.235e+04"},
    {1234.4, 4, ExponentLetter::Lower, "1234"},
};

void expectCases()
{
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(generalNumber(c.value, c.digits, c.letter), c.text);
    }
}

TEST(NumberText, WritesWhatPrintfWritesInTheCLocale)
{
    expectCases();
}

// Under a locale with a decimal comma, snprintf would write 14,7444873170732.
// CI generates de_DE.UTF-8 (scripts/setup.sh) and asks for it with
// GRANOSCOPE_REQUIRE_LOCALES; elsewhere a machine without it skips.
TEST(NumberText, IsTheSameUnderACommaLocale)
{
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    const char* comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "nl_NL.UTF-8"})
        if (std::setlocale(LC_NUMERIC, name)) {
            comma = name;
            break;
        }
    if (!comma) {
        if (std::getenv("GRANOSCOPE_REQUIRE_LOCALES"))
            FAIL() << "no comma locale (de_DE.UTF-8) on this machine";
        GTEST_SKIP() << "no comma locale (de_DE.UTF-8) on this machine";
    }
    SCOPED_TRACE(comma);
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5"); // the locale is the one the test is about
    expectCases();
    std::setlocale(LC_NUMERIC, before.c_str());
}

} // namespace
} // namespace granoscope
