// SPDX-License-Identifier: MIT
#pragma once
// The one runtime choice of the wide paths: which instruction sets this
// processor has, asked once.

namespace granoscope::simd {

// The widest vectors the processor has for our kernels, in bits: 512 with
// AVX-512 (its F, VL, BW and DQ parts), 256 with AVX2, otherwise 0.
int widestVectorBits();

// The widest of `wanted` and what the processor has: 0, 256 or 512.
int usableVectorBits(int wanted);

// The name of a width for messages: "AVX-512", "AVX2" or "plain".
const char* vectorSetName(int bits);

// Clears the upper halves of the vector registers (vzeroupper) where the
// processor has AVX. Code outside ours (the dynamic linker, libraries built
// for wider vectors) can leave them in use, and while they are, every call of
// the maths library's sin and cos pays a switch of the register state that
// costs ten times the call. Drawing calls this before its loops of sin and cos.
void releaseWideVectorState();

} // namespace granoscope::simd
