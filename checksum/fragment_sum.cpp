// SPDX-License-Identifier: GPL-3.0-or-later
#include "checksum/fragment_sum.h"

#include <algorithm>
#include <cstring>

namespace ravelin {

namespace {
std::uint32_t LoadLittleEndian(const unsigned char* p, std::size_t n) {
    std::uint32_t w = 0;
    for (std::size_t i = 0; i < n; ++i)
        w |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return w;
}
} // namespace

void UpdateFragmentSum(const unsigned char* block, std::size_t length, std::uint32_t& xorWord,
                       std::uint32_t& diffSum) {
    if (!block || length == 0) return;
    const std::size_t words = length / 4;

    // The loops below are written for the vectoriser: this runs over every byte of a job with
    // the checksum option, and must not be what limits its speed.
    std::uint32_t x = 0;
    for (std::size_t i = 0; i < words; ++i) {
        std::uint32_t w;
        std::memcpy(&w, block + 4 * i, 4);
        x ^= w;
    }
    const std::size_t rest = length % 4;
    if (rest) x ^= LoadLittleEndian(block + length - rest, rest);
    xorWord ^= x;

    // Sums of even and odd bytes, in 32-bit lanes; a block of at most 2^24 bytes cannot
    // overflow them, larger ones are taken in slices.
    std::uint32_t d = 0;
    std::size_t offset = 0;
    while (offset < length) {
        const std::size_t slice = std::min<std::size_t>(length - offset, std::size_t{1} << 24);
        const unsigned char* p = block + offset;
        const std::size_t pairs = slice / 2;
        std::uint32_t even = 0, odd = 0;
        for (std::size_t i = 0; i < pairs; ++i) {
            even += p[2 * i];
            odd += p[2 * i + 1];
        }
        if (slice % 2) even += p[slice - 1];
        d += even - odd;
        offset += slice;
    }
    diffSum += d;
}

} // namespace ravelin
