// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/md5.h"

#include "core/recovery/gf16.h"
#include "core/recovery/md5_rounds.h"

#include <array>
#include <cmath>
#include <cstring>

namespace ravelin {

namespace {

// Computes MD5 digests incrementally for one stream, and advances up to eight streams together
// where the processor has the vector instructions. Update completes a partly filled buffer through
// FillBlock, runs whole blocks straight from the caller's memory and buffers the remainder, so
// fewer than 64 bytes wait between calls. Finish pads through Update itself, then reads the digest
// out of the state. UpdateSideBySide brings its streams to a block boundary, runs the blocks they
// have in common in lanes and hands the leftovers to Update.
struct Word {
    std::uint32_t v;
    static Word Add(Word a, Word b) { return {a.v + b.v}; }
    static Word Xor(Word a, Word b) { return {a.v ^ b.v}; }
    static Word And(Word a, Word b) { return {a.v & b.v}; }
    static Word Or(Word a, Word b) { return {a.v | b.v}; }
    static Word Not(Word a) { return {~a.v}; }
    static Word AndNot(Word a, Word b) { return {~a.v & b.v}; }
    static Word Constant(std::uint32_t k) { return {k}; }
    RAVELIN_MD5_PLAIN_LOGIC(Word)
    template <int S> static Word Rotate(Word a) { return {(a.v << S) | (a.v >> (32 - S))}; }
};

// Each byte is widened to 32 bits before its shift, so the result depends neither on the host's
// byte order nor on alignment, and p[3] << 24 cannot overflow a signed int.
std::uint32_t LittleWord(const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

using LaneFunction = void (*)(Md5::State* const[8], const unsigned char* const[8], std::size_t);

// The fastest way this processor has to run eight streams side by side; none without AVX2.
LaneFunction SideBySide() {
    // A static local, so the processor is asked once, on the first call, and concurrent first
    // calls are safe.
    static const LaneFunction best = []() -> LaneFunction {
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"))
            return md5_detail::BlocksSideBySideVl;
        if (gf16::KernelAvailable(gf16::Kernel::Avx2)) return md5_detail::BlocksSideBySide;
        return nullptr;
    }();
    return best;
}

} // namespace

namespace md5_detail {

const std::uint32_t* StepConstants() {
    static const std::array<std::uint32_t, 64> k = [] {
        std::array<std::uint32_t, 64> t{};
        // The angle is in radians and |sin| stays below 1, so the product fits 32 bits. For i = 0,
        // 0.84147… · 2^32 rounds down to 3614090360, which is 0xd76aa478.
        for (int i = 0; i < 64; ++i)
            t[i] =
                static_cast<std::uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
        return t;
    }();
    return k.data();
}

void Blocks(Md5::State& state, const unsigned char* bytes, std::size_t blocks) {
    const std::uint32_t* k = StepConstants();
    Word a{state[0]}, b{state[1]}, c{state[2]}, d{state[3]};
    Word m[16];
    // Rounds adds its result into a to d, so each block starts from the previous one's outcome.
    // With no blocks the state is written back unchanged.
    for (std::size_t n = 0; n < blocks; ++n, bytes += 64) {
        for (int i = 0; i < 16; ++i)
            m[i].v = LittleWord(bytes + 4 * i);
        Rounds(a, b, c, d, m, k);
    }
    state = {a.v, b.v, c.v, d.v};
}

} // namespace md5_detail

void Md5::Start() {
    state_ = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    length_ = 0;
    buffered_ = 0;
}

std::size_t Md5::FillBlock(const unsigned char* bytes, std::size_t length) {
    // With no block begun nothing is copied, which leaves the caller free to hash whole blocks
    // without going through the buffer.
    if (buffered_ == 0) return 0;
    const std::size_t n = std::min(length, 64 - buffered_);
    std::memcpy(buffer_ + buffered_, bytes, n);
    buffered_ += n;
    length_ += n;
    if (buffered_ == 64) {
        md5_detail::Blocks(state_, buffer_, 1);
        buffered_ = 0;
    }
    return n;
}

void Md5::Update(const void* data, std::size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    const std::size_t filled = FillBlock(bytes, length);
    bytes += filled;
    length -= filled;
    const std::size_t blocks = length / 64;
    md5_detail::Blocks(state_, bytes, blocks);
    length_ += blocks * 64;
    bytes += blocks * 64;
    length -= blocks * 64;
    // Bytes remain here only if buffered_ is 0: a FillBlock that could not complete its block has
    // taken all the input. The remainder is under 64 bytes and fits.
    if (length) {
        std::memcpy(buffer_ + buffered_, bytes, length);
        buffered_ += length;
        length_ += length;
    }
}

Md5Digest Md5::Finish() {
    // Taken before the padding goes in, because Update counts those bytes into length_ too.
    const std::uint64_t bits = length_ * 8;
    unsigned char tail[72] = {0x80};
    // The padding ends 8 bytes short of a block boundary, leaving room for the bit count. With 3
    // bytes buffered, pad is 53 and 3 + 53 + 8 = 64; with 56 it is 64, spilling into a second
    // block and using all 72 bytes of tail.
    const std::size_t pad = (buffered_ < 56 ? 56 : 120) - buffered_;
    for (int i = 0; i < 8; ++i)
        tail[pad + i] = static_cast<unsigned char>(bits >> (8 * i));
    Update(tail, pad + 8);
    Md5Digest digest{};
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i)
            digest[4 * w + i] = static_cast<unsigned char>(state_[w] >> (8 * i));
    Start();
    return digest;
}

Md5Digest Md5::Of(const void* bytes, std::size_t length) {
    Md5 md5;
    md5.Update(bytes, length);
    return md5.Finish();
}

// The streams of one group must be distinct objects, since each lane loads its state before the
// blocks and stores it afterwards.
void Md5::UpdateSideBySide(Md5* const* streams, const unsigned char* const* data, std::size_t count,
                           std::size_t length) {
    for (std::size_t first = 0; first < count; first += 8) {
        const std::size_t lanes = std::min<std::size_t>(8, count - first);
        // Fewer than three streams go faster one after the other.
        const LaneFunction run = SideBySide();
        if (lanes < 3 || !run) {
            for (std::size_t i = first; i < first + lanes; ++i)
                streams[i]->Update(data[i], length);
            continue;
        }
        // Each stream first fills the block it has begun; then all go side by side for the
        // whole blocks every one of them has, and each adds the rest alone.
        const unsigned char* at[8];
        std::size_t left[8];
        State* states[8];
        // The shortest lane sets the count. For length 200, a stream with 10 bytes buffered takes
        // 54 and has 146 left, two blocks; one with an empty buffer has three. Two run together,
        // and Update hashes the second stream's third.
        std::size_t blocks = length / 64;
        for (std::size_t l = 0; l < 8; ++l) {
            const std::size_t i = first + std::min(l, lanes - 1);
            const std::size_t filled = l < lanes ? streams[i]->FillBlock(data[i], length) : 0;
            // A padding lane starts at the unadvanced data of the last stream. It still reads
            // within bounds, as blocks never exceeds length / 64.
            at[l] = data[i] + filled;
            left[l] = length - filled;
            blocks = std::min(blocks, left[l] / 64);
        }
        // A lane past the streams repeats the last one's bytes into a state of its own.
        State spare[8];
        for (std::size_t l = 0; l < 8; ++l) {
            // Copied after the FillBlock calls above.
            spare[l] = streams[first + std::min(l, lanes - 1)]->state_;
            states[l] = l < lanes ? &streams[first + l]->state_ : &spare[l];
        }
        run(states, at, blocks);
        for (std::size_t l = 0; l < lanes; ++l) {
            // The lane function changes only the state words, so the bytes it consumed are counted
            // here.
            streams[first + l]->length_ += blocks * 64;
            streams[first + l]->Update(at[l] + blocks * 64, left[l] - blocks * 64);
        }
    }
}

} // namespace ravelin
