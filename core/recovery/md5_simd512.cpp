// SPDX-License-Identifier: GPL-3.0-or-later
// Eight MD5 streams side by side as md5_simd.cpp has them, with AVX-512's rotate and
// three-input logic on the same 256-bit vectors: each step takes about half the operations.
// Built for AVX-512VL as a whole file; it runs only once the processor has been seen to have
// it.
#include "core/recovery/md5.h"

#include <cstdint>
#include <immintrin.h>
#include <type_traits>

#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512vl")

#include "core/recovery/md5_lanes.h"

namespace ravelin::md5_detail {

namespace {

// The truth tables of _mm256_ternarylogic_epi32 for (x, y, z), bit x·4 + y·2 + z.
struct Lanes {
    __m256i v;
    static Lanes Add(Lanes a, Lanes b) { return {_mm256_add_epi32(a.v, b.v)}; }
    static Lanes Constant(std::uint32_t k) { return {_mm256_set1_epi32(static_cast<int>(k))}; }
    template <int S> static Lanes Rotate(Lanes a) { return {_mm256_rol_epi32(a.v, S)}; }
    // x ? y : z
    static Lanes F(Lanes x, Lanes y, Lanes z) {
        return {_mm256_ternarylogic_epi32(x.v, y.v, z.v, 0xCA)};
    }
    // z ? x : y
    static Lanes G(Lanes x, Lanes y, Lanes z) {
        return {_mm256_ternarylogic_epi32(x.v, y.v, z.v, 0xE4)};
    }
    static Lanes H(Lanes x, Lanes y, Lanes z) {
        return {_mm256_ternarylogic_epi32(x.v, y.v, z.v, 0x96)};
    }
    // y ^ (x | ~z)
    static Lanes I(Lanes x, Lanes y, Lanes z) {
        return {_mm256_ternarylogic_epi32(x.v, y.v, z.v, 0x39)};
    }
};

} // namespace

void BlocksSideBySideVl(Md5::State* const states[8], const unsigned char* const bytes[8],
                        std::size_t blocks) {
    LaneBlocks<Lanes>(states, bytes, blocks);
}

} // namespace ravelin::md5_detail

#pragma GCC pop_options
