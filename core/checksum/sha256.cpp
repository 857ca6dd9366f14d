// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/checksum/sha256.h"

#include <new>
#include <openssl/evp.h>

namespace ravelin {

struct Sha256::Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

namespace {
void Begin(EVP_MD_CTX* ctx) {
    if (ctx == nullptr || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}
} // namespace

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    Begin(context_->ctx);
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Update(const unsigned char* bytes, std::size_t length) {
    if (length > 0) EVP_DigestUpdate(context_->ctx, bytes, length);
}

Sha256Digest Sha256::Finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->ctx, digest.data(), &length);
    Begin(context_->ctx);
    return digest;
}

std::string ToHex(const Sha256Digest& digest) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(64);
    for (const unsigned char byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

bool FromHex(const std::string& text, Sha256Digest& digest) {
    if (text.size() != 64) return false;
    auto value = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < 32; ++i) {
        const int high = value(text[2 * i]);
        const int low = value(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        digest[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

} // namespace ravelin
