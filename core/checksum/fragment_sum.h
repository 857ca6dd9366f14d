// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace ravelin {

// The checksum pair of one fragment.
struct FragmentSum {
    std::uint32_t xorWord = 0; // xor of the bytes taken as little-endian 32-bit words
    std::uint32_t diffSum = 0; // bytes at even positions minus bytes at odd positions, mod 2^32

    friend bool operator==(const FragmentSum&, const FragmentSum&) = default;
};

// Folds one block into the pair. Words and pairs are counted from the block's start, so a
// fragment must be fed in blocks whose lengths, all but the last, are multiples of 4.
void UpdateFragmentSum(const unsigned char* block, std::size_t length, std::uint32_t& xorWord,
                       std::uint32_t& diffSum);

inline void UpdateFragmentSum(const unsigned char* block, std::size_t length, FragmentSum& sum) {
    UpdateFragmentSum(block, length, sum.xorWord, sum.diffSum);
}

} // namespace ravelin
