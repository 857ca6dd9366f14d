// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/checksum/sha256.h"

namespace ravelin {

// Turns a digest into 64 hex digits and back, two a byte with the high half first, so that FromHex
// restores exactly what ToHex wrote.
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
        // The bytes before i are already overwritten here, so after false the digest holds a
        // mixture.
        if (high < 0 || low < 0) return false;
        // The shift binds tighter than the or: "a7" gives 10 << 4 | 7 = 167.
        digest[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

} // namespace ravelin
