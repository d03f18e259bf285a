// SPDX-License-Identifier: MIT
#pragma once
// The bytes that separate the items of the run's files: blank, comma, tab,
// line feed, vertical tab, form feed and carriage return. The number stream,
// the step index's item scanner and the parallel contact-record reader all
// split items by this one set.

#include <array>

namespace granoscope {

inline constexpr std::array<bool, 256> NumberSeparators = [] {
    std::array<bool, 256> t{};
    for (const char c : {' ', ',', '\t', '\n', '\v', '\f', '\r'})
        t[static_cast<unsigned char>(c)] = true;
    return t;
}();

constexpr bool isNumberSeparator(char c)
{
    return NumberSeparators[static_cast<unsigned char>(c)];
}

} // namespace granoscope
