// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/digest.h"

#include <new>
#include <openssl/evp.h>

namespace ravelin::platform {

// Computes message digests through one OpenSSL context, held behind a pointer with its algorithm.
// The constructor picks the algorithm and starts the context, Update feeds it, and Finish takes
// the result and starts it again, so one stream can digest several messages in turn. A moved-from
// stream has no state and must not be updated or finished.
struct DigestStream::State {
    const EVP_MD* type = nullptr;
    EVP_MD_CTX* md = nullptr;
    ~State() { EVP_MD_CTX_free(md); }
    void Start() {
        if (md == nullptr) md = EVP_MD_CTX_new();
        if (md == nullptr || EVP_DigestInit_ex(md, type, nullptr) != 1) throw std::bad_alloc();
    }
};

DigestStream::DigestStream(DigestKind kind) : state_(std::make_unique<State>()) {
    state_->type = kind == DigestKind::Md5      ? EVP_md5()
                   : kind == DigestKind::Sha1   ? EVP_sha1()
                   : kind == DigestKind::Sha256 ? EVP_sha256()
                                                : EVP_sha512();
    state_->Start();
}

DigestStream::~DigestStream() = default;
DigestStream::DigestStream(DigestStream&&) noexcept = default;
DigestStream& DigestStream::operator=(DigestStream&&) noexcept = default;

void DigestStream::Update(const unsigned char* bytes, std::size_t length) {
    if (length > 0) EVP_DigestUpdate(state_->md, bytes, length);
}

std::vector<unsigned char> DigestStream::Finish() {
    // The size follows the algorithm: 16 bytes for MD5, 32 for SHA-256.
    std::vector<unsigned char> digest(static_cast<std::size_t>(EVP_MD_get_size(state_->type)));
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->md, digest.data(), &length);
    state_->Start();
    return digest;
}

} // namespace ravelin::platform
