// SPDX-License-Identifier: GPL-3.0-or-later
// Eight MD5 streams side by side, one in each 32-bit lane of an AVX2 vector. Built for AVX2
// as a whole file; it runs only once the processor has been seen to have it.
#include "core/recovery/md5.h"

#include <cstdint>
#include <immintrin.h>
#include <type_traits>

#pragma GCC push_options
#pragma GCC target("avx2")

#include "core/recovery/md5_rounds.h"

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
    template <int S> static Lanes Rotate(Lanes a) {
        return {_mm256_or_si256(_mm256_slli_epi32(a.v, S), _mm256_srli_epi32(a.v, 32 - S))};
    }
};

// Rows r[l], eight words of stream l, become columns: out[w] holds word w of every stream.
void Transpose(const __m256i r[8], Lanes out[8]) {
    __m256i t[8], u[8];
    for (int i = 0; i < 4; ++i) {
        t[2 * i] = _mm256_unpacklo_epi32(r[2 * i], r[2 * i + 1]);
        t[2 * i + 1] = _mm256_unpackhi_epi32(r[2 * i], r[2 * i + 1]);
    }
    for (int h = 0; h < 2; ++h) { // streams 0-3, then 4-7
        u[4 * h] = _mm256_unpacklo_epi64(t[4 * h], t[4 * h + 2]);
        u[4 * h + 1] = _mm256_unpackhi_epi64(t[4 * h], t[4 * h + 2]);
        u[4 * h + 2] = _mm256_unpacklo_epi64(t[4 * h + 1], t[4 * h + 3]);
        u[4 * h + 3] = _mm256_unpackhi_epi64(t[4 * h + 1], t[4 * h + 3]);
    }
    for (int w = 0; w < 4; ++w) {
        out[w].v = _mm256_permute2x128_si256(u[w], u[4 + w], 0x20);
        out[w + 4].v = _mm256_permute2x128_si256(u[w], u[4 + w], 0x31);
    }
}

} // namespace

void BlocksSideBySide(Md5::State* const states[8], const unsigned char* const bytes[8],
                      std::size_t blocks) {
    const std::uint32_t* k = StepConstants();
    alignas(32) std::uint32_t words[4][8];
    for (int l = 0; l < 8; ++l)
        for (int w = 0; w < 4; ++w)
            words[w][l] = (*states[l])[w];
    Lanes a{_mm256_load_si256(reinterpret_cast<const __m256i*>(words[0]))};
    Lanes b{_mm256_load_si256(reinterpret_cast<const __m256i*>(words[1]))};
    Lanes c{_mm256_load_si256(reinterpret_cast<const __m256i*>(words[2]))};
    Lanes d{_mm256_load_si256(reinterpret_cast<const __m256i*>(words[3]))};
    Lanes m[16];
    __m256i rows[8];
    for (std::size_t n = 0; n < blocks; ++n) {
        for (int half = 0; half < 2; ++half) {
            for (int l = 0; l < 8; ++l)
                rows[l] = _mm256_loadu_si256(
                    reinterpret_cast<const __m256i*>(bytes[l] + 64 * n + 32 * half));
            Transpose(rows, m + 8 * half);
        }
        Rounds(a, b, c, d, m, k);
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(words[0]), a.v);
    _mm256_store_si256(reinterpret_cast<__m256i*>(words[1]), b.v);
    _mm256_store_si256(reinterpret_cast<__m256i*>(words[2]), c.v);
    _mm256_store_si256(reinterpret_cast<__m256i*>(words[3]), d.v);
    for (int l = 0; l < 8; ++l)
        for (int w = 0; w < 4; ++w)
            (*states[l])[w] = words[w][l];
}

} // namespace ravelin::md5_detail

#pragma GCC pop_options
