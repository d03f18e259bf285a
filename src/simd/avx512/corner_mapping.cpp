// SPDX-License-Identifier: MIT
// Built with -mavx512f -mavx512vl -mavx512bw -mavx512dq -ffp-contract=off:
// called only where simd/cpu.h finds those four parts of AVX-512.
#include "simd/kernels.h"

#if GRANOSCOPE_WIDE_PATHS
#include <immintrin.h>

namespace granoscope::simd {

namespace {

template <int Step> [[gnu::always_inline]] inline __m256i nextCorners8(__m256i here, __m256i after)
{
    // Lanes Step.. of `here` followed by the first Step lanes of `after`.
    return _mm256_alignr_epi32(after, here, Step);
}

} // namespace

// The same mapping eight corners at a time where the processor has AVX-512
// (with its 32 vector registers nothing is spilled, and the comparisons give
// bit masks directly). AVX-512 brings fused multiply-adds with it, which
// round a product and sum once: they are kept out, so that the products and
// sums are rounded one by one as in the scalar mapping.
template <int Step>
WideBits mapCornersAvx512(const float* xs, const float* ys, int count, const CornerMapping& c,
                          int* ix, int* iy, int* index)
{
    const __m512d left = _mm512_set1_pd(c.left), top = _mm512_set1_pd(c.top);
    const __m512d kx = _mm512_set1_pd(c.kx), ky = _mm512_set1_pd(c.ky);
    const __m512d half = _mm512_set1_pd(0.5), zero = _mm512_setzero_pd();
    const __m512d wide = _mm512_set1_pd(c.wide), high = _mm512_set1_pd(c.high);
    const __m256i stride = _mm256_set1_epi32(c.stride);
    const __m256i two = _mm256_set1_epi32(2);
    std::uint64_t inside = 0, same = 0, near = 0;
    __m256i x0 = _mm256_setzero_si256(), y0 = x0, ix0 = x0, iy0 = x0;
    const auto lineBits = [&](__m256i nx, __m256i ny, __m256i nix, __m256i niy, int at) {
        const __mmask8 eq = _mm256_mask_cmp_ps_mask(
            _mm256_cmp_ps_mask(_mm256_castsi256_ps(x0),
                               _mm256_castsi256_ps(nextCorners8<Step>(x0, nx)), _CMP_EQ_OQ),
            _mm256_castsi256_ps(y0), _mm256_castsi256_ps(nextCorners8<Step>(y0, ny)), _CMP_EQ_OQ);
        same |= static_cast<std::uint64_t>(eq) << at;
        // Neighbours: the larger of |dx| and |dy| is at most 1.
        const __m256i dx = _mm256_abs_epi32(_mm256_sub_epi32(nextCorners8<Step>(ix0, nix), ix0));
        const __m256i dy = _mm256_abs_epi32(_mm256_sub_epi32(nextCorners8<Step>(iy0, niy), iy0));
        near |= static_cast<std::uint64_t>(_mm256_cmplt_epi32_mask(_mm256_max_epi32(dx, dy), two))
                << at;
    };
    for (int i = 0; i < count; i += 8) {
        // Lanes past the last corner read as 0 and are never used.
        const __mmask8 lanes =
            count - i >= 8 ? __mmask8(0xff) : static_cast<__mmask8>((1u << (count - i)) - 1);
        __m256 xf, yf;
        if (lanes == 0xff) {
            // Two loads of four: the corners were just stored four at a time
            // (or one at a time), and a load that spans several recent stores
            // waits until they reach the cache instead of taking their values.
            xf = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(xs + i)),
                                      _mm_loadu_ps(xs + i + 4), 1);
            yf = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(ys + i)),
                                      _mm_loadu_ps(ys + i + 4), 1);
        } else {
            xf = _mm256_maskz_loadu_ps(lanes, xs + i);
            yf = _mm256_maskz_loadu_ps(lanes, ys + i);
        }
        const __m512d hx = _mm512_add_pd(
            _mm512_mul_pd(_mm512_sub_pd(_mm512_maskz_cvtps_pd(lanes, xf), left), kx), half);
        const __m512d hy = _mm512_add_pd(
            _mm512_mul_pd(_mm512_sub_pd(_mm512_maskz_cvtps_pd(lanes, yf), top), ky), half);
        __mmask8 in = _mm512_mask_cmp_pd_mask(lanes, hx, zero, _CMP_GE_OQ);
        in = _mm512_mask_cmp_pd_mask(in, hx, wide, _CMP_LT_OQ);
        in = _mm512_mask_cmp_pd_mask(in, hy, zero, _CMP_GE_OQ);
        in = _mm512_mask_cmp_pd_mask(in, hy, high, _CMP_LT_OQ);
        const __m256i px = _mm512_maskz_cvttpd_epi32(in, hx);
        const __m256i py = _mm512_maskz_cvttpd_epi32(in, hy);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(ix + i), px);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(iy + i), py);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(index + i),
                            _mm256_add_epi32(_mm256_mullo_epi32(py, stride), px));
        inside |= static_cast<std::uint64_t>(in) << i;
        if constexpr (Step != 0) {
            const __m256i xi = _mm256_castps_si256(xf), yi = _mm256_castps_si256(yf);
            if (i > 0)
                lineBits(xi, yi, px, py, i - 8);
            x0 = xi;
            y0 = yi;
            ix0 = px;
            iy0 = py;
        }
    }
    if constexpr (Step != 0) {
        // The last group's lines end past the last corner: the caller drops them.
        const __m256i none = _mm256_setzero_si256();
        lineBits(none, none, none, none, (count - 1) & ~7);
    }
    return {inside, same, near};
}

template WideBits mapCornersAvx512<0>(const float*, const float*, int, const CornerMapping&, int*,
                                      int*, int*);
template WideBits mapCornersAvx512<1>(const float*, const float*, int, const CornerMapping&, int*,
                                      int*, int*);
template WideBits mapCornersAvx512<2>(const float*, const float*, int, const CornerMapping&, int*,
                                      int*, int*);

} // namespace granoscope::simd
#endif
