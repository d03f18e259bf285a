// SPDX-License-Identifier: MIT
#pragma once
// The bytes that separate the items of the run's files: blank, comma, tab,
// line feed, vertical tab, form feed and carriage return. The number stream,
// the step index's item scanner and the parallel contact-record reader all
// split items by this one set; itemBits and countLineFeeds look at 64 and 16
// bytes at a time.

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The bytes itemBits looks at.
inline constexpr std::size_t ItemBlock = 64;

// The SSE2 scan below finds the separators as blank, comma and the bytes 9 to
// 13; that is the set above.
constexpr bool separatorsAreBlankCommaAndNineToThirteen()
{
    for (int u = 0; u < 256; ++u)
        if (NumberSeparators[static_cast<std::size_t>(u)] !=
            (u == ' ' || u == ',' || (u >= 9 && u <= 13)))
            return false;
    return true;
}
static_assert(separatorsAreBlankCommaAndNineToThirteen());

// Bit j set when p[j] belongs to an item (is no separator), for 64 bytes.
inline std::uint64_t itemBits(const char* p)
{
#if defined(__SSE2__)
    std::uint64_t separators = 0;
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i four = _mm_set1_epi8(4);
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i t = _mm_sub_epi8(v, nine); // 9..13 become 0..4
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(t, four), t);
        const __m128i sep =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, blank), _mm_cmpeq_epi8(v, comma)), control);
        separators |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(sep)))
                      << (16 * k);
    }
    return ~separators;
#else
    std::uint64_t items = 0;
    for (std::size_t j = 0; j < ItemBlock; ++j)
        items |= static_cast<std::uint64_t>(!isNumberSeparator(p[j])) << j;
    return items;
#endif
}

// How many line feeds lie in [p, end).
inline std::int64_t countLineFeeds(const char* p, const char* end)
{
    std::int64_t n = 0;
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        // Each byte lane counts up to 255 matches before they are summed.
        __m128i lanes = _mm_setzero_si128();
        for (int k = 0; k < 255 && end - p >= 16; ++k, p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, feed));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        n += _mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4);
    }
#endif
    for (; p < end; ++p)
        n += *p == '\n';
    return n;
}

} // namespace granoscope
