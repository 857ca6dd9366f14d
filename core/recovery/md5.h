// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <memory>

namespace ravelin {

using Md5Digest = std::array<unsigned char, 16>;

// One MD5 stream from libcrypto: PAR2 names its files and checks its packets and slices
// with it. Out of memory ends with std::bad_alloc.
class Md5 {
  public:
    Md5();
    ~Md5();
    Md5(Md5&&) noexcept;
    Md5& operator=(Md5&&) noexcept;

    void Update(const void* bytes, std::size_t length);
    // The digest of everything added since the start or the last Finish; starts anew.
    Md5Digest Finish();

    static Md5Digest Of(const void* bytes, std::size_t length);

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};

} // namespace ravelin
