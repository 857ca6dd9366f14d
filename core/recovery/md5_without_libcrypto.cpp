// SPDX-License-Identifier: GPL-3.0-or-later
// MD5 where libcrypto is not there (the Windows build).
#include "core/recovery/md5.h"
#include "core/recovery/md5_portable.h"

namespace ravelin {

struct Md5::Context {
    PortableMd5 md5;
};

Md5::Md5() : context_(std::make_unique<Context>()) {}
Md5::~Md5() = default;
Md5::Md5(Md5&&) noexcept = default;
Md5& Md5::operator=(Md5&&) noexcept = default;

void Md5::Update(const void* bytes, std::size_t length) {
    context_->md5.Update(bytes, length);
}

Md5Digest Md5::Finish() {
    return context_->md5.Finish();
}

Md5Digest Md5::Of(const void* bytes, std::size_t length) {
    Md5 md5;
    md5.Update(bytes, length);
    return md5.Finish();
}

} // namespace ravelin
