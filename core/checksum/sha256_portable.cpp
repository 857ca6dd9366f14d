// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/checksum/sha256_portable.h"

#include <cstdio>
#include <cstring>

namespace ravelin {

namespace {

// Computes SHA-256 over a stream given in pieces of any length. Update hands whole 64-byte blocks
// to Block, which folds each into the eight words of h_, and keeps the remainder in pending_ until
// later bytes fill it. Finish sends the padding through Update, reads the digest from h_ and
// resets, so that the object can take a new stream. State writes the position between two Updates
// as hex text; Resume takes such a text up in place of what the object held.
constexpr std::uint32_t RoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31: with 0 the left shift would be by 32, which is undefined for a 32-bit value.
constexpr std::uint32_t Rotate(std::uint32_t x, int n) {
    return x >> n | x << (32 - n);
}

std::uint32_t BigEndian(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

} // namespace

void PortableSha256::Reset() {
    h_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    bits_ = 0;
    used_ = 0;
    pending_.fill(0);
}

void PortableSha256::Block(const unsigned char* block) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = BigEndian(block + 4 * i);
    // Each word needs four earlier ones, w[16] for example w[0], w[1], w[9] and w[14], so they are
    // filled in rising order. The sums wrap modulo 2^32, as the algorithm requires.
    for (int i = 16; i < 64; ++i) {
        const std::uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const std::uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3];
    std::uint32_t e = h_[4], f = h_[5], g = h_[6], h = h_[7];
    for (int i = 0; i < 64; ++i) {
        const std::uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) +
                                 ((e & f) ^ (~e & g)) + RoundConstants[i] + w[i];
        const std::uint32_t t2 =
            (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        // The values move down from h to a, so that each is read before it is overwritten; t1 and
        // t2 are taken first because they need the old ones.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    h_[0] += a, h_[1] += b, h_[2] += c, h_[3] += d;
    h_[4] += e, h_[5] += f, h_[6] += g, h_[7] += h;
}

void PortableSha256::Update(const unsigned char* bytes, std::size_t length) {
    bits_ += static_cast<std::uint64_t>(length) * 8;
    if (used_ > 0) {
        const std::size_t take = std::min(length, pending_.size() - used_);
        std::memcpy(pending_.data() + used_, bytes, take);
        used_ += take, bytes += take, length -= take;
        // Without this return the end of the method would set used_ to 0 and lose the waiting
        // bytes.
        if (used_ < pending_.size()) return;
        Block(pending_.data());
        used_ = 0;
    }
    for (; length >= 64; bytes += 64, length -= 64)
        Block(bytes);
    if (length > 0) std::memcpy(pending_.data(), bytes, length);
    used_ = length;
}

std::array<unsigned char, 32> PortableSha256::Finish() {
    // Taken before the padding goes through Update, which adds to bits_ as well.
    const std::uint64_t bits = bits_;
    unsigned char tail[72] = {0x80};
    // Fills up to byte 56 of a block, leaving 8 for the length. With 3 bytes waiting, 53 + 8
    // complete one block; with 60, 60 + 8 run on to the end of a second. The longest case, 56
    // waiting, takes 64 + 8 = 72 bytes, the size of tail.
    const std::size_t padding = (used_ < 56 ? 56 : 120) - used_;
    for (int i = 0; i < 8; ++i)
        tail[padding + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    Update(tail, padding + 8);
    std::array<unsigned char, 32> digest{};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 4; ++j)
            digest[4 * i + j] = static_cast<unsigned char>(h_[i] >> (24 - 8 * j));
    Reset();
    return digest;
}

// The words, the bit count as two 32-bit halves (low first), the 64 bytes of the block not
// yet hashed, whatever they hold past the bytes waiting, and the count of those: the layout
// of libcrypto's context, which the other platform writes. Bytes past the waiting ones are
// written as zero: libcrypto's, stale from an earlier block, say nothing of the stream.
std::string PortableSha256::State() const {
    std::string text;
    char word[24];
    for (const std::uint32_t h : h_) {
        std::snprintf(word, sizeof word, "%08x", static_cast<unsigned>(h));
        text += word;
    }
    std::snprintf(word, sizeof word, "%08x%08x", static_cast<unsigned>(bits_ & 0xffffffffu),
                  static_cast<unsigned>(bits_ >> 32));
    text += word;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        std::snprintf(word, sizeof word, "%02x", i < used_ ? pending_[i] : 0);
        text += word;
    }
    std::snprintf(word, sizeof word, "%02x", static_cast<unsigned>(used_));
    return text + word;
}

bool PortableSha256::Resume(const std::string& state) {
    constexpr std::size_t Length = 8 * 8 + 16 + 2 * 64 + 2;
    // Checked first, so that std::stoul below meets only hex digits and cannot throw.
    if (state.size() != Length || state.find_first_not_of("0123456789abcdef") != std::string::npos)
        return false;
    std::size_t at = 0;
    const auto take = [&](std::size_t digits) {
        const unsigned long value = std::stoul(state.substr(at, digits), nullptr, 16);
        at += digits;
        return value;
    };
    std::array<std::uint32_t, 8> h{};
    for (std::uint32_t& word : h)
        word = static_cast<std::uint32_t>(take(8));
    // A statement of its own, because two calls of take in one expression could run in either
    // order.
    const std::uint64_t low = take(8);
    const std::uint64_t bits = low | std::uint64_t{take(8)} << 32;
    std::array<unsigned char, 64> pending{};
    for (unsigned char& b : pending)
        b = static_cast<unsigned char>(take(2));
    // A stream of 100 bytes, for example, has 800 bits and 100 % 64 = 36 bytes waiting.
    const std::size_t used = take(2);
    // The count must agree with the length, as every state this program writes does.
    if (used >= pending.size() || (bits / 8) % 64 != used || bits % 8 != 0) return false;
    // Members change only here, so a refused text leaves the stream as it was.
    h_ = h, bits_ = bits, pending_ = pending, used_ = used;
    return true;
}

} // namespace ravelin
