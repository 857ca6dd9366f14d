// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>

namespace ravelin {

using Sha256Digest = std::array<unsigned char, 32>;

// One SHA-256 stream, computed by OpenSSL's libcrypto (which uses the processor's SHA
// instructions where there are any). Out of memory ends with std::bad_alloc.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void Update(const unsigned char* bytes, std::size_t length);
    // The digest of everything added since the start or the last Finish; starts anew.
    Sha256Digest Finish();

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// 64 lower-case hex digits, as sha256sum prints them.
std::string ToHex(const Sha256Digest& digest);
// Reads 64 hex digits of either case; false for anything else.
bool FromHex(const std::string& text, Sha256Digest& digest);

} // namespace ravelin
