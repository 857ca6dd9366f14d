// SPDX-License-Identifier: GPL-3.0-or-later
// The vector kernels. Each function carries its own target attribute, so that the rest of the
// program is built for the baseline processor and these run only once KernelAvailable has
// said the instructions are there.
#include "core/recovery/gf16.h"

#include <immintrin.h>

namespace ravelin::gf16::detail {

namespace {

// Words are stored low byte first; the kernels work on the low and the high bytes of 32
// words apart. Within each 128-bit lane, the even bytes go to the lower half and the odd to
// the upper; 64-bit unpacks then give one vector of low bytes and one of high bytes, and byte
// unpacks of the two results put the words back in their places.
__attribute__((target("avx2"))) inline void Split(__m256i a, __m256i b, __m256i& low,
                                                  __m256i& high) {
    const __m256i gather = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15, 0,
                                            2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    a = _mm256_shuffle_epi8(a, gather);
    b = _mm256_shuffle_epi8(b, gather);
    low = _mm256_unpacklo_epi64(a, b);
    high = _mm256_unpackhi_epi64(a, b);
}

__attribute__((target("avx2"))) inline void Store(unsigned char* dest, __m256i low, __m256i high) {
    __m256i* d = reinterpret_cast<__m256i*>(dest);
    const __m256i a = _mm256_unpacklo_epi8(low, high);
    const __m256i b = _mm256_unpackhi_epi8(low, high);
    _mm256_storeu_si256(d, _mm256_xor_si256(_mm256_loadu_si256(d), a));
    _mm256_storeu_si256(d + 1, _mm256_xor_si256(_mm256_loadu_si256(d + 1), b));
}

__attribute__((target("avx2"))) inline __m256i Broadcast(const unsigned char table[16]) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
}

} // namespace

__attribute__((target("avx2"))) void MultiplyAddAvx2(std::uint16_t factor,
                                                     const unsigned char* source,
                                                     unsigned char* dest, std::size_t bytes) {
    // factor · w is the sum of factor · (nibble k of w, in its place) over the word's four
    // nibbles: eight 16-entry byte tables, the low and the high byte of each product.
    // Built from factor · 2^j by shifts alone: the kernel is called for every block of
    // every slice, and table lookups here cost more than the block's own work.
    std::uint16_t power[16];
    unsigned value = factor;
    for (unsigned j = 0; j < 16; ++j) {
        power[j] = static_cast<std::uint16_t>(value);
        value <<= 1;
        if (value & 0x10000) value ^= Polynomial;
    }
    alignas(16) unsigned char table[8][16];
    for (unsigned k = 0; k < 4; ++k)
        for (unsigned x = 0; x < 16; ++x) {
            std::uint16_t p = 0;
            for (unsigned bit = 0; bit < 4; ++bit)
                if (x & (1u << bit)) p ^= power[4 * k + bit];
            table[2 * k][x] = static_cast<unsigned char>(p);
            table[2 * k + 1][x] = static_cast<unsigned char>(p >> 8);
        }
    __m256i t[8];
    for (unsigned i = 0; i < 8; ++i)
        t[i] = Broadcast(table[i]);
    const __m256i nibble = _mm256_set1_epi8(0x0F);

    std::size_t i = 0;
    for (; i + 64 <= bytes; i += 64) {
        const __m256i* s = reinterpret_cast<const __m256i*>(source + i);
        __m256i low, high;
        Split(_mm256_loadu_si256(s), _mm256_loadu_si256(s + 1), low, high);
        const __m256i n0 = _mm256_and_si256(low, nibble);
        const __m256i n1 = _mm256_and_si256(_mm256_srli_epi16(low, 4), nibble);
        const __m256i n2 = _mm256_and_si256(high, nibble);
        const __m256i n3 = _mm256_and_si256(_mm256_srli_epi16(high, 4), nibble);
        __m256i pl = _mm256_xor_si256(_mm256_shuffle_epi8(t[0], n0), _mm256_shuffle_epi8(t[2], n1));
        __m256i ph = _mm256_xor_si256(_mm256_shuffle_epi8(t[1], n0), _mm256_shuffle_epi8(t[3], n1));
        pl = _mm256_xor_si256(
            pl, _mm256_xor_si256(_mm256_shuffle_epi8(t[4], n2), _mm256_shuffle_epi8(t[6], n3)));
        ph = _mm256_xor_si256(
            ph, _mm256_xor_si256(_mm256_shuffle_epi8(t[5], n2), _mm256_shuffle_epi8(t[7], n3)));
        Store(dest + i, pl, ph);
    }
    if (i < bytes) MultiplyAddScalar(factor, source + i, dest + i, bytes - i);
}

__attribute__((target("avx2,gfni"))) void MultiplyAddGfni(std::uint16_t factor,
                                                          const unsigned char* source,
                                                          unsigned char* dest, std::size_t bytes) {
    std::uint64_t m[4];
    AffineMatrices(factor, m);
    const __m256i lowFromLow = _mm256_set1_epi64x(static_cast<long long>(m[0]));
    const __m256i lowFromHigh = _mm256_set1_epi64x(static_cast<long long>(m[1]));
    const __m256i highFromLow = _mm256_set1_epi64x(static_cast<long long>(m[2]));
    const __m256i highFromHigh = _mm256_set1_epi64x(static_cast<long long>(m[3]));

    std::size_t i = 0;
    for (; i + 64 <= bytes; i += 64) {
        const __m256i* s = reinterpret_cast<const __m256i*>(source + i);
        __m256i low, high;
        Split(_mm256_loadu_si256(s), _mm256_loadu_si256(s + 1), low, high);
        const __m256i pl = _mm256_xor_si256(_mm256_gf2p8affine_epi64_epi8(low, lowFromLow, 0),
                                            _mm256_gf2p8affine_epi64_epi8(high, lowFromHigh, 0));
        const __m256i ph = _mm256_xor_si256(_mm256_gf2p8affine_epi64_epi8(low, highFromLow, 0),
                                            _mm256_gf2p8affine_epi64_epi8(high, highFromHigh, 0));
        Store(dest + i, pl, ph);
    }
    if (i < bytes) MultiplyAddScalar(factor, source + i, dest + i, bytes - i);
}

} // namespace ravelin::gf16::detail
