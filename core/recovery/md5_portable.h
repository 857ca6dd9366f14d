// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ravelin {

// MD5 in plain C++, for a platform without libcrypto (Windows); PAR2 needs nothing more of it
// than the digest.
class PortableMd5 {
  public:
    PortableMd5() { Reset(); }
    void Update(const void* bytes, std::size_t length);
    std::array<unsigned char, 16> Finish();

  private:
    void Reset();
    void Block(const unsigned char* block);

    std::array<std::uint32_t, 4> state_{};
    std::uint64_t bytes_ = 0;
    std::array<unsigned char, 64> pending_{};
    std::size_t used_ = 0;
};

} // namespace ravelin
