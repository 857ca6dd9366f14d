// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ravelin {

// SHA-256 in plain C++, for a platform without libcrypto (Windows). Its state text is the one
// Sha256::State writes over libcrypto, byte for byte, so that a resume record made on one
// platform is taken up on the other.
class PortableSha256 {
  public:
    PortableSha256() { Reset(); }
    void Update(const unsigned char* bytes, std::size_t length);
    std::array<unsigned char, 32> Finish();
    std::string State() const;
    bool Resume(const std::string& state);

  private:
    void Reset();
    void Block(const unsigned char* block);

    std::array<std::uint32_t, 8> h_{};
    std::uint64_t bits_ = 0; // the length of everything given, in bits, modulo 2^64
    std::array<unsigned char, 64> pending_{};
    std::size_t used_ = 0; // bytes of pending_ that wait for a whole block
};

} // namespace ravelin
