// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/checksum/fragment_sum.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ravelin {

namespace {

// The pair runs over every byte of a job with the checksum option, and must not be what limits
// its speed: a merge with verification should cost little more than one without. The bulk of
// a block goes through the widest registers the machine has, as three running values: the xor
// of its 64-bit words (whose two halves xor to that of its 32-bit words), the sum of all its
// bytes and the sum of its bytes at even offsets; the difference sum is then 2 * even - all.
// Each bulk routine takes a whole number of its vectors from the start of the block, so even
// offsets stay even and 32-bit words stay whole.
struct Bulk {
    std::uint64_t xorBits = 0;
    std::uint64_t all = 0;
    std::uint64_t even = 0;
};

// Any machine, and the tail of a block: eight bytes at a time. The multiplication adds the
// four 16-bit lanes (each at most 255) into the top one.
std::size_t BulkWords(const unsigned char* block, std::size_t length, Bulk& bulk) {
    constexpr std::uint64_t lowBytes = 0x00FF00FF00FF00FFull;
    constexpr std::uint64_t addLanes = 0x0001000100010001ull;
    const std::size_t words = length / 8;
    for (std::size_t i = 0; i < words; ++i) {
        std::uint64_t w;
        std::memcpy(&w, block + 8 * i, 8);
        bulk.xorBits ^= w;
        const std::uint64_t even = ((w & lowBytes) * addLanes) >> 48;
        const std::uint64_t odd = (((w >> 8) & lowBytes) * addLanes) >> 48;
        bulk.even += even;
        bulk.all += even + odd;
    }
    return 8 * words;
}

#if defined(__x86_64__)
// SSE2 is part of x86-64; PSADBW adds eight bytes into a 64-bit lane in one step.
std::size_t BulkSse2(const unsigned char* block, std::size_t length, Bulk& bulk) {
    const std::size_t vectors = length / 16;
    const __m128i evenBytes = _mm_set1_epi16(0x00FF);
    const __m128i zero = _mm_setzero_si128();
    __m128i x = zero, all = zero, even = zero;
    for (std::size_t i = 0; i < vectors; ++i) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i));
        x = _mm_xor_si128(x, w);
        all = _mm_add_epi64(all, _mm_sad_epu8(w, zero));
        even = _mm_add_epi64(even, _mm_sad_epu8(_mm_and_si128(w, evenBytes), zero));
    }
    std::uint64_t lanes[3][2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes[0]), x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes[1]), all);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes[2]), even);
    bulk.xorBits ^= lanes[0][0] ^ lanes[0][1];
    bulk.all += lanes[1][0] + lanes[1][1];
    bulk.even += lanes[2][0] + lanes[2][1];
    return 16 * vectors;
}

__attribute__((target("avx2"))) std::size_t BulkAvx2(const unsigned char* block, std::size_t length,
                                                     Bulk& bulk) {
    const std::size_t vectors = length / 32;
    const __m256i evenBytes = _mm256_set1_epi16(0x00FF);
    const __m256i zero = _mm256_setzero_si256();
    __m256i x = zero, all = zero, even = zero;
    for (std::size_t i = 0; i < vectors; ++i) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32 * i));
        x = _mm256_xor_si256(x, w);
        all = _mm256_add_epi64(all, _mm256_sad_epu8(w, zero));
        even = _mm256_add_epi64(even, _mm256_sad_epu8(_mm256_and_si256(w, evenBytes), zero));
    }
    std::uint64_t lanes[3][4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes[0]), x);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes[1]), all);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes[2]), even);
    for (int k = 0; k < 4; ++k) {
        bulk.xorBits ^= lanes[0][k];
        bulk.all += lanes[1][k];
        bulk.even += lanes[2][k];
    }
    return 32 * vectors;
}
#endif

using BulkRoutine = std::size_t (*)(const unsigned char*, std::size_t, Bulk&);

BulkRoutine ChooseBulk() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx2") ? BulkAvx2 : BulkSse2;
#else
    return BulkWords;
#endif
}

} // namespace

void UpdateFragmentSum(const unsigned char* block, std::size_t length, std::uint32_t& xorWord,
                       std::uint32_t& diffSum) {
    if (!block || length == 0) return;
    static const BulkRoutine bulkRoutine = ChooseBulk();
    Bulk bulk;
    std::size_t done = bulkRoutine(block, length, bulk);
    done += BulkWords(block + done, length - done, bulk);
    std::uint32_t x =
        static_cast<std::uint32_t>(bulk.xorBits) ^ static_cast<std::uint32_t>(bulk.xorBits >> 32);
    std::uint32_t d = static_cast<std::uint32_t>(2 * bulk.even - bulk.all);

    // Fewer than eight bytes are left, starting at an even offset and on a word boundary.
    if (length - done >= 4) {
        std::uint32_t w;
        std::memcpy(&w, block + done, 4);
        x ^= w;
        d += static_cast<std::uint32_t>(block[done]) - block[done + 1] + block[done + 2] -
             block[done + 3];
        done += 4;
    }
    std::uint32_t w = 0;
    for (std::size_t i = done; i < length; ++i) {
        w |= static_cast<std::uint32_t>(block[i]) << (8 * (i - done));
        d += (i - done) % 2 ? -static_cast<std::uint32_t>(block[i]) : block[i];
    }
    xorWord ^= x ^ w;
    diffSum += d;
}

} // namespace ravelin
