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
    alignas(16) unsigned char table[8][16];
    NibbleTables(factor, table);
    MultiplyAddAvx2With(table, source, dest, bytes);
}

__attribute__((target("avx2"))) void MultiplyAddAvx2With(const unsigned char table[8][16],
                                                         const unsigned char* source,
                                                         unsigned char* dest, std::size_t bytes) {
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
    // The tail, fewer than 64 bytes, a word at a time through the same tables.
    for (; i + 1 < bytes; i += 2) {
        const unsigned w = source[i] | static_cast<unsigned>(source[i + 1]) << 8;
        unsigned char low = 0, high = 0;
        for (unsigned k = 0; k < 4; ++k) {
            const unsigned x = (w >> (4 * k)) & 0x0F;
            low ^= table[2 * k][x];
            high ^= table[2 * k + 1][x];
        }
        dest[i] ^= low;
        dest[i + 1] ^= high;
    }
}

__attribute__((target("avx2,gfni"))) void MultiplyAddGfni(std::uint16_t factor,
                                                          const unsigned char* source,
                                                          unsigned char* dest, std::size_t bytes) {
    std::uint64_t m[4];
    AffineMatrices(factor, m);
    MultiplyAddGfniWith(m, source, dest, bytes);
}

__attribute__((target("avx2,gfni"))) void MultiplyAddGfniWith(const std::uint64_t m[4],
                                                              const unsigned char* source,
                                                              unsigned char* dest,
                                                              std::size_t bytes) {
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
    // The tail, fewer than 64 bytes, a word at a time through the same matrices.
    for (; i + 1 < bytes; i += 2) {
        dest[i] ^= AffineByte(m[0], source[i]) ^ AffineByte(m[1], source[i + 1]);
        dest[i + 1] ^= AffineByte(m[2], source[i]) ^ AffineByte(m[3], source[i + 1]);
    }
}

} // namespace ravelin::gf16::detail
