// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/checksum/sha256.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
// The plain SHA-256 context rather than EVP's opaque one: its fields are public, so that the
// state of a stream can be kept in a record and taken up again by a resumed job. The same
// processor code runs underneath.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

namespace ravelin {

// Wraps libcrypto's SHA-256 context so that a running stream can be written out as text and taken
// up later, and turns digests into hex and back. Update feeds the context and Finish closes it and
// starts it anew. State and Resume must agree on one fixed order and width of fields.
struct Sha256::Context {
    SHA256_CTX ctx{};
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    SHA256_Init(&context_->ctx);
}

// Defaulted here, where Context is complete, because unique_ptr needs the full type to delete it.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::Update(const unsigned char* bytes, std::size_t length) {
    if (length > 0) SHA256_Update(&context_->ctx, bytes, length);
}

Sha256Digest Sha256::Finish() {
    Sha256Digest digest{};
    SHA256_Final(digest.data(), &context_->ctx);
    // A finalised context takes no more input, so it is set up again for the next stream.
    SHA256_Init(&context_->ctx);
    return digest;
}

namespace {
// `digits` hexadecimal digits of `value`, the highest first, as "%0*x" gives them: a job's
// record asks for a state at every fragment's end, and formatting each digit through snprintf
// took most of the whole file's hashing thread at fragments of 1 KiB.
void AppendHex(std::string& text, std::uint32_t value, int digits) {
    static constexpr char Digits[] = "0123456789abcdef";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        text += Digits[(value >> shift) & 0xf];
}
} // namespace

std::string Sha256::State() const {
    const SHA256_CTX& c = context_->ctx;
    std::string text;
    text.reserve(8 * 8 + 16 + 2 * sizeof c.data + 2);
    for (const SHA_LONG h : c.h)
        AppendHex(text, static_cast<std::uint32_t>(h), 8);
    AppendHex(text, static_cast<std::uint32_t>(c.Nl), 8);
    AppendHex(text, static_cast<std::uint32_t>(c.Nh), 8);
    // The block not yet hashed is kept as the bytes it was given, whatever the word order.
    unsigned char block[sizeof c.data];
    std::memcpy(block, c.data, sizeof block);
    for (const unsigned char b : block)
        AppendHex(text, b, 2);
    AppendHex(text, static_cast<std::uint32_t>(c.num), 2);
    return text;
}

bool Sha256::Resume(const std::string& state) {
    SHA256_CTX c{};
    SHA256_Init(&c);
    // Eight hash words, two length halves, 64 block bytes and the count of bytes waiting: 64 + 16
    // + 128 + 2 = 210 digits.
    constexpr std::size_t Length = 8 * 8 + 16 + 2 * 64 + 2;
    // With length and digits checked first, stoul below cannot throw or accept a sign or a space.
    if (state.size() != Length || state.find_first_not_of("0123456789abcdef") != std::string::npos)
        return false;
    std::size_t at = 0;
    const auto take = [&](std::size_t digits) {
        const unsigned long value = std::stoul(state.substr(at, digits), nullptr, 16);
        at += digits;
        return value;
    };
    for (SHA_LONG& h : c.h)
        h = static_cast<SHA_LONG>(take(8));
    c.Nl = static_cast<SHA_LONG>(take(8));
    c.Nh = static_cast<SHA_LONG>(take(8));
    unsigned char block[sizeof c.data];
    for (unsigned char& b : block)
        b = static_cast<unsigned char>(take(2));
    std::memcpy(c.data, block, sizeof block);
    c.num = static_cast<unsigned>(take(2));
    // num is an offset into the 64-byte block, so a larger one would send the next Update outside
    // it. The live context is replaced only after this test.
    if (c.num >= SHA256_CBLOCK) return false;
    context_->ctx = c;
    return true;
}

} // namespace ravelin
