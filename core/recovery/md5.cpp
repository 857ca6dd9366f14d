// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/md5.h"

#include <new>
#include <openssl/evp.h>

namespace ravelin {

// Keeps one libcrypto digest context per object, owned through a unique_ptr, so a move hands the
// running hash over and leaves the source without a context.
struct Md5::Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

Md5::Md5() : context_(std::make_unique<Context>()) {
    // On a throw here, the already built context_ member still frees its context.
    if (!context_->ctx || EVP_DigestInit_ex(context_->ctx, EVP_md5(), nullptr) != 1)
        throw std::bad_alloc();
}

Md5::~Md5() = default;
Md5::Md5(Md5&&) noexcept = default;
Md5& Md5::operator=(Md5&&) noexcept = default;

void Md5::Update(const void* bytes, std::size_t length) {
    if (length) EVP_DigestUpdate(context_->ctx, bytes, length);
}

Md5Digest Md5::Finish() {
    Md5Digest digest{};
    unsigned size = 0;
    EVP_DigestFinal_ex(context_->ctx, digest.data(), &size);
    // Finalising ends the digest, so the context must be initialised again before the next Update.
    EVP_DigestInit_ex(context_->ctx, EVP_md5(), nullptr);
    return digest;
}

Md5Digest Md5::Of(const void* bytes, std::size_t length) {
    Md5 md5;
    md5.Update(bytes, length);
    return md5.Finish();
}

} // namespace ravelin
