// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ravelin {

using Md5Digest = std::array<unsigned char, 16>;

// One MD5 stream: PAR2 names its files and checks its packets and slices with it.
class Md5 {
  public:
    Md5() { Start(); }

    void Update(const void* bytes, std::size_t length);
    // The digest of everything added since the start or the last Finish; starts anew.
    Md5Digest Finish();

    static Md5Digest Of(const void* bytes, std::size_t length);

    // Adds the `length` bytes at data[i] to *streams[i], for each of the `count` streams. Up to
    // eight streams go side by side through the processor's vector instructions where it has
    // them: eight cost about what two do one after the other.
    static void UpdateSideBySide(Md5* const* streams, const unsigned char* const* data,
                                 std::size_t count, std::size_t length);

    // The four words of the state, for the block functions.
    using State = std::array<std::uint32_t, 4>;

  private:
    void Start();
    // The bytes before the next whole block: those that fill the one begun, at most `length`.
    std::size_t FillBlock(const unsigned char* bytes, std::size_t length);

    State state_{};
    std::uint64_t length_ = 0; // bytes added
    std::size_t buffered_ = 0; // of the block begun, in buffer_
    unsigned char buffer_[64] = {};
};

namespace md5_detail {
// The 64 steps' added constants, the integer part of |sin(i + 1)| · 2^32.
const std::uint32_t* StepConstants();
// Runs `blocks` 64-byte blocks at `bytes` through `state`.
void Blocks(Md5::State& state, const unsigned char* bytes, std::size_t blocks);
// The same for eight streams at once, each with its own bytes; only where the processor has
// AVX2 (gf16::KernelAvailable says so).
void BlocksSideBySide(Md5::State* const states[8], const unsigned char* const bytes[8],
                      std::size_t blocks);
// The same with AVX-512VL's rotate and three-input logic.
void BlocksSideBySideVl(Md5::State* const states[8], const unsigned char* const bytes[8],
                        std::size_t blocks);
} // namespace md5_detail

} // namespace ravelin
