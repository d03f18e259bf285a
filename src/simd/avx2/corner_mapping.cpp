// SPDX-License-Identifier: MIT
// Built with -mavx2 (both GCC and clang take it): called only where
// simd/cpu.h finds AVX2.
#include "simd/kernels.h"

#if GRANOSCOPE_WIDE_PATHS
#include <immintrin.h>

namespace granoscope::simd {

namespace {

template <int Step> [[gnu::always_inline]] inline __m128i nextCorners(__m128i here, __m128i after)
{
    // Lanes Step.. of `here` followed by the first Step lanes of `after`.
    return _mm_alignr_epi8(after, here, 4 * Step);
}

// Bits of the lines from the four corners of x, y (ix, iy their pixels) to the
// corners Step further on, the next four being nx, ny (nix, niy).
template <int Step>
[[gnu::always_inline]] inline void lineBits(__m128i x, __m128i y, __m128i ix, __m128i iy,
                                            __m128i nx, __m128i ny, __m128i nix, __m128i niy,
                                            int at, std::uint64_t& same, std::uint64_t& near)
{
    const __m128 eq =
        _mm_and_ps(_mm_cmpeq_ps(_mm_castsi128_ps(x), _mm_castsi128_ps(nextCorners<Step>(x, nx))),
                   _mm_cmpeq_ps(_mm_castsi128_ps(y), _mm_castsi128_ps(nextCorners<Step>(y, ny))));
    same |= static_cast<std::uint64_t>(_mm_movemask_ps(eq)) << at;
    // Neighbours: the larger of |dx| and |dy| is at most 1.
    const __m128i dx = _mm_abs_epi32(_mm_sub_epi32(nextCorners<Step>(ix, nix), ix));
    const __m128i dy = _mm_abs_epi32(_mm_sub_epi32(nextCorners<Step>(iy, niy), iy));
    const __m128i ok = _mm_cmpgt_epi32(_mm_set1_epi32(2), _mm_max_epi32(dx, dy));
    near |= static_cast<std::uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(ok))) << at;
}

} // namespace

// The corner mapping on four corners at a time where the processor has AVX2:
// the same operations in the same order per lane as the scalar mapping, so
// the pixels are the same. Fills ix, iy and the pixel index of every corner
// (the arrays hold count rounded up to four) and the bits of PolylineCorners.
// For one or two interleaved polylines the lines' bits come from the corners
// still in registers: reading them back from the arrays at an offset of one
// or two corners would straddle two stores just made, which the processor
// cannot forward and waits for.
// Step 0: only the mapping (the caller finds the lines' bits from the arrays).
template <int Step>
WideBits mapCornersAvx2(const float* xs, const float* ys, int count, const CornerMapping& c,
                        int* ix, int* iy, int* index)
{
    const __m256d left = _mm256_set1_pd(c.left), top = _mm256_set1_pd(c.top);
    const __m256d kx = _mm256_set1_pd(c.kx), ky = _mm256_set1_pd(c.ky);
    const __m256d half = _mm256_set1_pd(0.5), zero = _mm256_setzero_pd();
    const __m256d wide = _mm256_set1_pd(c.wide), high = _mm256_set1_pd(c.high);
    const __m128i stride = _mm_set1_epi32(c.stride);
    std::uint64_t inside = 0, same = 0, near = 0;
    __m128i x0 = _mm_setzero_si128(), y0 = x0, ix0 = x0, iy0 = x0;
    for (int i = 0; i < count; i += 4) {
        __m128i xf, yf;
        if (i + 4 <= count) {
            xf = _mm_loadu_si128(reinterpret_cast<const __m128i*>(xs + i));
            yf = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ys + i));
        } else {
            // The last few corners: lanes past the end read as 0 and are never used.
            const __m128i lanes =
                _mm_cmpgt_epi32(_mm_set1_epi32(count - i), _mm_setr_epi32(0, 1, 2, 3));
            xf = _mm_castps_si128(_mm_maskload_ps(xs + i, lanes));
            yf = _mm_castps_si128(_mm_maskload_ps(ys + i, lanes));
        }
        const __m256d x = _mm256_cvtps_pd(_mm_castsi128_ps(xf));
        const __m256d y = _mm256_cvtps_pd(_mm_castsi128_ps(yf));
        const __m256d hx = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(x, left), kx), half);
        const __m256d hy = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(y, top), ky), half);
        const __m256d in = _mm256_and_pd(
            _mm256_and_pd(_mm256_cmp_pd(hx, zero, _CMP_GE_OQ), _mm256_cmp_pd(hx, wide, _CMP_LT_OQ)),
            _mm256_and_pd(_mm256_cmp_pd(hy, zero, _CMP_GE_OQ),
                          _mm256_cmp_pd(hy, high, _CMP_LT_OQ)));
        const __m128i px = _mm256_cvttpd_epi32(_mm256_and_pd(hx, in));
        const __m128i py = _mm256_cvttpd_epi32(_mm256_and_pd(hy, in));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(ix + i), px);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(iy + i), py);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(index + i),
                         _mm_add_epi32(_mm_mullo_epi32(py, stride), px));
        inside |= static_cast<std::uint64_t>(_mm256_movemask_pd(in)) << i;
        if constexpr (Step != 0) {
            if (i > 0)
                lineBits<Step>(x0, y0, ix0, iy0, xf, yf, px, py, i - 4, same, near);
            x0 = xf;
            y0 = yf;
            ix0 = px;
            iy0 = py;
        }
    }
    if constexpr (Step != 0) {
        // The last group's lines end past the last corner: the caller drops them.
        const __m128i none = _mm_setzero_si128();
        lineBits<Step>(x0, y0, ix0, iy0, none, none, none, none, (count - 1) & ~3, same, near);
    }
    if (count < 64)
        inside &= (std::uint64_t{1} << count) - 1;
    return {inside, same, near};
}

template WideBits mapCornersAvx2<0>(const float*, const float*, int, const CornerMapping&, int*,
                                    int*, int*);
template WideBits mapCornersAvx2<1>(const float*, const float*, int, const CornerMapping&, int*,
                                    int*, int*);
template WideBits mapCornersAvx2<2>(const float*, const float*, int, const CornerMapping&, int*,
                                    int*, int*);

} // namespace granoscope::simd
#endif
