// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>

namespace ravelin {

using Sha256Digest = std::array<unsigned char, 32>;

// One SHA-256 stream, computed by OpenSSL's libcrypto (which uses the processor's SHA
// instructions where there are any).
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void Update(const unsigned char* bytes, std::size_t length);
    // The digest of everything added since the start or the last Finish; starts anew.
    Sha256Digest Finish();
    // The stream's state as text, for a record that a resumed job takes up with Resume: the
    // digest of everything after that is the one of the whole stream.
    std::string State() const;
    // Takes up a state from State; false (and the stream as it was) for text that is none.
    bool Resume(const std::string& state);

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};

// 64 lower-case hex digits, as sha256sum prints them.
std::string ToHex(const Sha256Digest& digest);
// Reads 64 hex digits of either case; false for anything else.
bool FromHex(const std::string& text, Sha256Digest& digest);

} // namespace ravelin
