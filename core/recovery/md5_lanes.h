// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The loop of eight MD5 streams side by side in 256-bit vectors, for any lane type L (a
// __m256i in `v`, with the operations md5_rounds.h names). Included only by the files built
// for one vector instruction set each, after their target pragma: each gets its own copy.

#include "core/recovery/md5.h"
#include "core/recovery/md5_rounds.h"

#include <cstdint>
#include <immintrin.h>

namespace ravelin::md5_detail {
namespace {

// Rows r[l], eight words of stream l, become columns: out[w] holds word w of every stream.
template <class L> void Transpose(const __m256i r[8], L out[8]) {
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

template <class L>
void LaneBlocks(Md5::State* const states[8], const unsigned char* const bytes[8],
                std::size_t blocks) {
    const std::uint32_t* k = StepConstants();
    alignas(32) std::uint32_t words[4][8];
    for (int l = 0; l < 8; ++l)
        for (int w = 0; w < 4; ++w)
            words[w][l] = (*states[l])[w];
    L a{_mm256_load_si256(reinterpret_cast<const __m256i*>(words[0]))};
    L b{_mm256_load_si256(reinterpret_cast<const __m256i*>(words[1]))};
    L c{_mm256_load_si256(reinterpret_cast<const __m256i*>(words[2]))};
    L d{_mm256_load_si256(reinterpret_cast<const __m256i*>(words[3]))};
    L m[16];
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

} // namespace
} // namespace ravelin::md5_detail
