// SPDX-License-Identifier: GPL-3.0-or-later
#include "checksum/fragment_sum.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ravelin {

namespace {

std::uint32_t LoadLittleEndian(const unsigned char* p, std::size_t n) {
    std::uint32_t w = 0;
    for (std::size_t i = 0; i < n; ++i)
        w |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return w;
}

// The pair over whole words and pairs from the block's start; `length` is a multiple of 4.
// Returns how far it got; the rest is left to the caller.
using WordsFunction = std::size_t (*)(const unsigned char*, std::size_t, std::uint32_t&,
                                      std::uint32_t&);

std::size_t PlainWords(const unsigned char* p, std::size_t length, std::uint32_t& xorWord,
                       std::uint32_t& diffSum) {
    std::uint32_t x = 0, d = 0;
    for (std::size_t o = 0; o < length; o += 4) {
        std::uint32_t w;
        std::memcpy(&w, p + o, 4);
        x ^= w;
        d += static_cast<std::uint32_t>(p[o]) - p[o + 1] + p[o + 2] - p[o + 3];
    }
    xorWord ^= x;
    diffSum += d;
    return length;
}

#if defined(__x86_64__)
// Every byte of a job with the checksum option passes through here, so it must keep up with
// the page cache: 32 bytes a step, the pairs weighed +1/-1 by one multiply-add.
__attribute__((target("avx2"))) std::size_t Avx2Words(const unsigned char* p, std::size_t length,
                                                      std::uint32_t& xorWord,
                                                      std::uint32_t& diffSum) {
    const __m256i plusMinus = _mm256_set1_epi16(static_cast<short>(0xFF01)); // bytes +1, -1
    const __m256i ones = _mm256_set1_epi16(1);
    __m256i x = _mm256_setzero_si256();
    __m256i d32 = _mm256_setzero_si256();
    std::size_t o = 0;
    const std::size_t vectors = length / 32;
    for (std::size_t done = 0; done < vectors;) {
        // 16-bit lanes hold at most 128 steps of ±255 without overflow.
        const std::size_t steps = std::min<std::size_t>(vectors - done, 128);
        __m256i d16 = _mm256_setzero_si256();
        for (std::size_t s = 0; s < steps; ++s, o += 32) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + o));
            x = _mm256_xor_si256(x, v);
            d16 = _mm256_add_epi16(d16, _mm256_maddubs_epi16(v, plusMinus));
        }
        d32 = _mm256_add_epi32(d32, _mm256_madd_epi16(d16, ones));
        done += steps;
    }
    alignas(32) std::uint32_t xs[8], ds[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(xs), x);
    _mm256_store_si256(reinterpret_cast<__m256i*>(ds), d32);
    std::uint32_t xr = 0, dr = 0;
    for (int i = 0; i < 8; ++i) {
        xr ^= xs[i];
        dr += ds[i];
    }
    xorWord ^= xr;
    diffSum += dr;
    return o;
}

WordsFunction ChooseWords() {
    return __builtin_cpu_supports("avx2") ? Avx2Words : PlainWords;
}
#else
WordsFunction ChooseWords() {
    return PlainWords;
}
#endif

const WordsFunction Words = ChooseWords();

} // namespace

void UpdateFragmentSum(const unsigned char* block, std::size_t length, std::uint32_t& xorWord,
                       std::uint32_t& diffSum) {
    if (!block || length == 0) return;
    const std::size_t whole = length - length % 4;
    std::size_t done = Words(block, whole, xorWord, diffSum);
    done += PlainWords(block + done, whole - done, xorWord, diffSum);
    // The last one to three bytes: a word filled up with zeros, and their pairs.
    const std::size_t rest = length - whole;
    if (rest) {
        xorWord ^= LoadLittleEndian(block + whole, rest);
        for (std::size_t i = whole; i < length; ++i)
            diffSum += (i % 2 == 0) ? block[i] : -static_cast<std::uint32_t>(block[i]);
    }
}

} // namespace ravelin
