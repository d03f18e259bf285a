// SPDX-License-Identifier: MIT
#include "simd/cpu.h"

#include "simd/kernels.h"

namespace granoscope::simd {

// Finds the processor's vector width once and caps requests to it; without the wide paths both
// answers are 0.
int widestVectorBits()
{
#if GRANOSCOPE_WIDE_PATHS
    // One missing AVX-512 part drops the answer to the AVX2 test, since those kernels are built
    // with all four.
    static const int bits =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq")
            ? 512
        : __builtin_cpu_supports("avx2") ? 256
                                         : 0;
    return bits;
#else
    return 0;
#endif
}

int usableVectorBits(int wanted)
{
    const int most = widestVectorBits();
    // Rounds down: 300 wanted on a 512-bit processor gives 256, and 128 gives 0.
    return wanted >= 512 && most >= 512 ? 512 : wanted >= 256 && most >= 256 ? 256 : 0;
}

const char* vectorSetName(int bits)
{
    return bits >= 512 ? "AVX-512" : bits >= 256 ? "AVX2" : "plain";
}

void releaseWideVectorState()
{
#if GRANOSCOPE_WIDE_PATHS
    // vzeroupper is itself an AVX instruction, illegal on processors without it.
    static const bool avx = __builtin_cpu_supports("avx");
    if (avx)
        __asm__ volatile("vzeroupper");
#endif
}

} // namespace granoscope::simd
