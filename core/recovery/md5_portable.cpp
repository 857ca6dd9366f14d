// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/md5_portable.h"

#include <algorithm>
#include <cstring>

namespace ravelin {

namespace {

// The sines' constants and the rotations of the four rounds.
constexpr std::uint32_t Sines[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// One row for each round, its four amounts repeating every four steps: step 17 is in round 1 at
// column 1 and rotates by 9.
constexpr int Shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined; the amounts in
// Shifts all do.
constexpr std::uint32_t Rotate(std::uint32_t x, int n) {
    return x << n | x >> (32 - n);
}

} // namespace

void PortableMd5::Reset() {
    state_ = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    bytes_ = 0;
    used_ = 0;
}

void PortableMd5::Block(const unsigned char* block) {
    std::uint32_t m[16];
    for (int i = 0; i < 16; ++i)
        m[i] = std::uint32_t{block[4 * i]} | std::uint32_t{block[4 * i + 1]} << 8 |
               std::uint32_t{block[4 * i + 2]} << 16 | std::uint32_t{block[4 * i + 3]} << 24;
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    // The variables change roles after every step instead of the step being written out four ways.
    // g picks the message word: step 16 takes (5 · 16 + 1) % 16 = 1, step 17 takes 6.
    for (int i = 0; i < 64; ++i) {
        const int round = i / 16;
        std::uint32_t f = 0;
        int g = 0;
        if (round == 0) f = (b & c) | (~b & d), g = i;
        if (round == 1) f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
        if (round == 2) f = b ^ c ^ d, g = (3 * i + 5) % 16;
        if (round == 3) f = c ^ (b | ~d), g = (7 * i) % 16;
        // Computed before the moves below, which overwrite the a and b it reads.
        const std::uint32_t next = b + Rotate(a + f + Sines[i] + m[g], Shifts[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    // The block's result is added to the state it started from, not put in its place.
    state_[0] += a, state_[1] += b, state_[2] += c, state_[3] += d;
}

void PortableMd5::Update(const void* data, std::size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Counted up front for the whole input, so the early return below needs no count of its own.
    bytes_ += length;
    if (used_ > 0) {
        const std::size_t take = std::min(length, pending_.size() - used_);
        std::memcpy(pending_.data() + used_, bytes, take);
        used_ += take, bytes += take, length -= take;
        // The input ran out before the block was full. Going on would set used_ to the remaining
        // length, 0, and lose the pending bytes.
        if (used_ < pending_.size()) return;
        Block(pending_.data());
        used_ = 0;
    }
    for (; length >= 64; bytes += 64, length -= 64)
        Block(bytes);
    // No bytes are pending at this point, so the remainder goes to the front of the buffer.
    if (length > 0) std::memcpy(pending_.data(), bytes, length);
    used_ = length;
}

std::array<unsigned char, 16> PortableMd5::Finish() {
    // Read before Update adds the padding to bytes_.
    const std::uint64_t bits = bytes_ * 8;
    unsigned char tail[72] = {0x80};
    // Brings the count to 56 modulo 64, with at least the 0x80 byte added: 55 pending bytes need
    // 1, while 56 need 64 and a second block.
    const std::size_t padding = (used_ < 56 ? 56 : 120) - used_;
    for (int i = 0; i < 8; ++i)
        tail[padding + i] = static_cast<unsigned char>(bits >> (8 * i));
    Update(tail, padding + 8);
    std::array<unsigned char, 16> digest{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<unsigned char>(state_[i] >> (8 * j));
    Reset();
    return digest;
}

} // namespace ravelin
