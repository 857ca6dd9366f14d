// SPDX-License-Identifier: GPL-3.0-or-later
// Over the system's CNG (bcrypt.dll), which every Windows since Vista has.
#include "core/platform/digest.h"

#include <new>
// <windows.h> first: the others build on its definitions.
#include <windows.h>

#include <bcrypt.h>

namespace ravelin::platform {

// Hashes a byte stream with a CNG algorithm chosen at construction. The constructor opens the
// provider, reads the digest length and starts a hash; Update feeds it, and Finish takes the
// digest and starts a fresh hash, so one stream can serve several messages in turn. State owns
// both handles and destroys the hash before the provider it came from.
struct DigestStream::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    DWORD length = 0;
    ~State() {
        if (hash) BCryptDestroyHash(hash);
        if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
    }
    void Start() {
        if (hash) BCryptDestroyHash(hash);
        // Cleared before the call that may fail, so that after a throw the destructor does not
        // destroy the old hash twice.
        hash = nullptr;
        if (BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) < 0)
            throw std::bad_alloc();
    }
};

DigestStream::DigestStream(DigestKind kind) : state_(std::make_unique<State>()) {
    // Any kind but the three named takes SHA-512.
    const wchar_t* name = kind == DigestKind::Md5      ? BCRYPT_MD5_ALGORITHM
                          : kind == DigestKind::Sha1   ? BCRYPT_SHA1_ALGORITHM
                          : kind == DigestKind::Sha256 ? BCRYPT_SHA256_ALGORITHM
                                                       : BCRYPT_SHA512_ALGORITHM;
    DWORD got = 0;
    // A throw from here on still closes what was opened, as `state_` is already built.
    if (BCryptOpenAlgorithmProvider(&state_->algorithm, name, nullptr, 0) < 0 ||
        BCryptGetProperty(state_->algorithm, BCRYPT_HASH_LENGTH,
                          reinterpret_cast<PUCHAR>(&state_->length), sizeof state_->length, &got,
                          0) < 0)
        throw std::bad_alloc();
    state_->Start();
}

DigestStream::~DigestStream() = default;
// A moved-from stream has no State: it may only be destroyed or assigned to.
DigestStream::DigestStream(DigestStream&&) noexcept = default;
DigestStream& DigestStream::operator=(DigestStream&&) noexcept = default;

void DigestStream::Update(const unsigned char* bytes, std::size_t length) {
    // CNG takes at most 4 GiB a call.
    while (length > 0) {
        const ULONG piece = static_cast<ULONG>(length > (1u << 30) ? (1u << 30) : length);
        BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes), piece, 0);
        bytes += piece;
        length -= piece;
    }
}

std::vector<unsigned char> DigestStream::Finish() {
    std::vector<unsigned char> digest(state_->length);
    // CNG wants the buffer exactly as long as the digest, hence the length read at construction.
    BCryptFinishHash(state_->hash, digest.data(), state_->length, 0);
    state_->Start();
    return digest;
}

} // namespace ravelin::platform
