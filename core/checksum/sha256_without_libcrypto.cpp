// SPDX-License-Identifier: GPL-3.0-or-later
// SHA-256 where libcrypto is not there (the Windows build): the plain C++ stream, whose state
// text is libcrypto's.
#include "core/checksum/sha256.h"
#include "core/checksum/sha256_portable.h"

namespace ravelin {

struct Sha256::Context {
    PortableSha256 sha;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Update(const unsigned char* bytes, std::size_t length) {
    context_->sha.Update(bytes, length);
}

Sha256Digest Sha256::Finish() {
    return context_->sha.Finish();
}

std::string Sha256::State() const {
    return context_->sha.State();
}

bool Sha256::Resume(const std::string& state) {
    return context_->sha.Resume(state);
}

} // namespace ravelin
