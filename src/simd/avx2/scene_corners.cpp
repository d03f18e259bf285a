// SPDX-License-Identifier: MIT
// Built with -mavx2 (both GCC and clang take it): called only where
// simd/cpu.h finds AVX2.
#include "simd/kernels.h"

#if GRANOSCOPE_WIDE_PATHS
#include <immintrin.h>

namespace granoscope::simd {

namespace {

// Far and near corners of four directions along one axis, interleaved.
[[gnu::always_inline]] inline void fourDirections(__m256d r, __m256d centre, __m256d table,
                                                  float* out)
{
    const __m256d d = _mm256_mul_pd(r, table);
    const __m128 far = _mm256_cvtpd_ps(_mm256_add_pd(centre, d));
    const __m128 near = _mm256_cvtpd_ps(_mm256_sub_pd(centre, d));
    _mm256_storeu_ps(out, _mm256_set_m128(_mm_unpackhi_ps(far, near), _mm_unpacklo_ps(far, near)));
}

} // namespace

// centredDiscCorners four directions at a time: each axis's eight corners go
// in one store, which is also how the bitmap reads them back.
int centredDiscCornersAvx2(const double* tc, const double* ts, int nd, double xg, double yg,
                           double rfar, float* x, float* y)
{
    const __m256d r = _mm256_set1_pd(rfar);
    const __m256d xgv = _mm256_set1_pd(xg), ygv = _mm256_set1_pd(yg);
    int c = 0;
    if (nd >= 4) {
        // Corners 0 and 1 both lie in direction 1.
        fourDirections(r, xgv, _mm256_permute4x64_pd(_mm256_loadu_pd(tc), _MM_SHUFFLE(3, 2, 1, 1)),
                       x);
        fourDirections(r, ygv, _mm256_permute4x64_pd(_mm256_loadu_pd(ts), _MM_SHUFFLE(3, 2, 1, 1)),
                       y);
        for (c = 4; c + 4 <= nd; c += 4) {
            fourDirections(r, xgv, _mm256_loadu_pd(tc + c), x + 2 * c);
            fourDirections(r, ygv, _mm256_loadu_pd(ts + c), y + 2 * c);
        }
    }
    return c;
}
// A disc's polygon corners 0..n about (x, y), four at a time, each lane worked
// out in the order drawCircle's scalar code takes: x + r c ca - r s sa and
// y + r c sa + r s ca, left to right.
void circleCornersAvx2(const double* tc, const double* ts, int n, double x, double y, double r,
                       double ca, double sa, float* cx, float* cy)
{
    const __m256d xv = _mm256_set1_pd(x), yv = _mm256_set1_pd(y), rv = _mm256_set1_pd(r);
    const __m256d cav = _mm256_set1_pd(ca), sav = _mm256_set1_pd(sa);
    int k = 0;
    for (; k + 4 <= n + 1; k += 4) {
        const __m256d rc = _mm256_mul_pd(rv, _mm256_loadu_pd(tc + k));
        const __m256d rs = _mm256_mul_pd(rv, _mm256_loadu_pd(ts + k));
        const __m256d px =
            _mm256_sub_pd(_mm256_add_pd(xv, _mm256_mul_pd(rc, cav)), _mm256_mul_pd(rs, sav));
        const __m256d py =
            _mm256_add_pd(_mm256_add_pd(yv, _mm256_mul_pd(rc, sav)), _mm256_mul_pd(rs, cav));
        _mm_storeu_ps(cx + k, _mm256_cvtpd_ps(px));
        _mm_storeu_ps(cy + k, _mm256_cvtpd_ps(py));
    }
    for (; k <= n; ++k) {
        cx[k] = static_cast<float>(x + r * tc[k] * ca - r * ts[k] * sa);
        cy[k] = static_cast<float>(y + r * tc[k] * sa + r * ts[k] * ca);
    }
}
// The far and near crossings of directions k = 1 .. 4 * groups (k = 1 and 2
// both in direction 1, k in direction k - 1 after) with a grain's discs (dx,
// dy their centres from the grain's, r their radii), four directions at a
// time, each lane worked out as drawOutline's scalar code does it: far[k - 1],
// near[k - 1], and met[k - 1] = 0 where the direction meets no disc (the
// caller keeps the last crossings there).
void outlineCrossingsAvx2(const double* tc, const double* ts, int groups, const double* dx,
                          const double* dy, const double* r, int discs, double* far, double* near,
                          unsigned char* met)
{
    const __m256d zero = _mm256_setzero_pd();
    for (int g = 0; g < groups; ++g) {
        const int k0 = 4 * g;
        const __m256d ct = g == 0
                               ? _mm256_permute4x64_pd(_mm256_loadu_pd(tc), _MM_SHUFFLE(3, 2, 1, 1))
                               : _mm256_loadu_pd(tc + k0);
        const __m256d st = g == 0
                               ? _mm256_permute4x64_pd(_mm256_loadu_pd(ts), _MM_SHUFFLE(3, 2, 1, 1))
                               : _mm256_loadu_pd(ts + k0);
        __m256d f = zero, n = zero, seen = zero;
        for (int j = 0; j < discs; ++j) {
            const __m256d x = _mm256_broadcast_sd(dx + j), y = _mm256_broadcast_sd(dy + j);
            const __m256d rr = _mm256_broadcast_sd(r + j);
            const __m256d q = _mm256_sub_pd(_mm256_mul_pd(y, ct), _mm256_mul_pd(x, st));
            const __m256d pp = _mm256_add_pd(_mm256_mul_pd(x, ct), _mm256_mul_pd(y, st));
            const __m256d disc = _mm256_sub_pd(_mm256_mul_pd(rr, rr), _mm256_mul_pd(q, q));
            const __m256d hit = _mm256_cmp_pd(disc, zero, _CMP_GE_OQ);
            const __m256d root = _mm256_sqrt_pd(disc);
            const __m256d fj = _mm256_add_pd(pp, root), nj = _mm256_sub_pd(pp, root);
            // std::max(f, fj) is fj where f < fj, and std::min(n, nj) is nj where nj < n.
            const __m256d larger = _mm256_blendv_pd(f, fj, _mm256_cmp_pd(f, fj, _CMP_LT_OQ));
            const __m256d smaller = _mm256_blendv_pd(n, nj, _mm256_cmp_pd(nj, n, _CMP_LT_OQ));
            f = _mm256_blendv_pd(f, _mm256_blendv_pd(fj, larger, seen), hit);
            n = _mm256_blendv_pd(n, _mm256_blendv_pd(nj, smaller, seen), hit);
            seen = _mm256_or_pd(seen, hit);
        }
        _mm256_storeu_pd(far + k0, f);
        _mm256_storeu_pd(near + k0, n);
        const int bits = _mm256_movemask_pd(seen);
        for (int l = 0; l < 4; ++l)
            met[k0 + l] = static_cast<unsigned char>((bits >> l) & 1);
    }
}

} // namespace granoscope::simd
#endif
