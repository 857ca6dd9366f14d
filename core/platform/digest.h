// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace ravelin::platform {

// The digests other tools' checksum files name (md5sum, sha1sum, sha256sum, sha512sum): from
// libcrypto on POSIX, from the system's own CNG on Windows. Out of memory ends with
// std::bad_alloc.
enum class DigestKind { Md5, Sha1, Sha256, Sha512 };

class DigestStream {
  public:
    explicit DigestStream(DigestKind kind);
    ~DigestStream();
    DigestStream(DigestStream&&) noexcept;
    DigestStream& operator=(DigestStream&&) noexcept;

    void Update(const unsigned char* bytes, std::size_t length);
    // The digest of everything since the start or the last Finish; starts anew.
    std::vector<unsigned char> Finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace ravelin::platform
