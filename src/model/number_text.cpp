// SPDX-License-Identifier: MIT
#include "model/number_text.h"

#include <charconv>
#include <clocale>

namespace granoscope {

std::string generalNumber(double v, int digits, ExponentLetter letter)
{
    char buf[64];
    // to_chars never looks at a locale; 1234567 with 4 digits gives 1.235e+06.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, digits);
    // No terminating zero is written, so r.ptr marks the end.
    std::string s(buf, r.ptr);
    // Also turns inf into INF.
    if (letter == ExponentLetter::Upper)
        for (char& c : s)
            if (c >= 'a' && c <= 'z') // not std::toupper, which follows the locale
                c = static_cast<char>(c - 'a' + 'A');
    return s;
}

void keepCNumbersAndMessages()
{
    std::setlocale(LC_NUMERIC, "C");
    std::setlocale(LC_MESSAGES, "C");
}

} // namespace granoscope
