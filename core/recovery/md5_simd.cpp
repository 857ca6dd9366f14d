// SPDX-License-Identifier: GPL-3.0-or-later
// Eight MD5 streams side by side, one in each 32-bit lane of an AVX2 vector. Built for AVX2
// as a whole file; it runs only once the processor has been seen to have it.
#include "core/recovery/md5.h"

#include <cstdint>
#include <immintrin.h>
#include <type_traits>

#pragma GCC push_options
#pragma GCC target("avx2")

#include "core/recovery/md5_lanes.h"

namespace ravelin::md5_detail {

namespace {

struct Lanes {
    __m256i v;
    static Lanes Add(Lanes a, Lanes b) { return {_mm256_add_epi32(a.v, b.v)}; }
    static Lanes Xor(Lanes a, Lanes b) { return {_mm256_xor_si256(a.v, b.v)}; }
    static Lanes And(Lanes a, Lanes b) { return {_mm256_and_si256(a.v, b.v)}; }
    static Lanes Or(Lanes a, Lanes b) { return {_mm256_or_si256(a.v, b.v)}; }
    static Lanes Not(Lanes a) { return {_mm256_xor_si256(a.v, _mm256_set1_epi32(-1))}; }
    static Lanes AndNot(Lanes a, Lanes b) { return {_mm256_andnot_si256(a.v, b.v)}; }
    static Lanes Constant(std::uint32_t k) { return {_mm256_set1_epi32(static_cast<int>(k))}; }
    RAVELIN_MD5_PLAIN_LOGIC(Lanes)
    template <int S> static Lanes Rotate(Lanes a) {
        return {_mm256_or_si256(_mm256_slli_epi32(a.v, S), _mm256_srli_epi32(a.v, 32 - S))};
    }
};

} // namespace

void BlocksSideBySide(Md5::State* const states[8], const unsigned char* const bytes[8],
                      std::size_t blocks) {
    LaneBlocks<Lanes>(states, bytes, blocks);
}

} // namespace ravelin::md5_detail

#pragma GCC pop_options
