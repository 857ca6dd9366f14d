// SPDX-License-Identifier: GPL-3.0-or-later
// The digests of other tools' checksum files, the same on both halves (libcrypto, Windows' CNG):
// known values, fed whole and in pieces, and a stream that starts anew after each digest.
#include "core/platform/digest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace ravelin::platform {
namespace {

std::string Hex(const std::vector<unsigned char>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char b : bytes)
        text += {digits[b >> 4], digits[b & 15]};
    return text;
}

TEST(DigestTest, KnownDigestsWholeAndInPiecesAgain) {
    struct Case {
        DigestKind kind;
        const char* abc;
    };
    const Case cases[] = {
        {DigestKind::Md5, "900150983cd24fb0d6963f7d28e17f72"},
        {DigestKind::Sha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {DigestKind::Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {DigestKind::Sha512, "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                             "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
    };
    for (const Case& c : cases) {
        DigestStream stream(c.kind);
        stream.Update(reinterpret_cast<const unsigned char*>("abc"), 3);
        EXPECT_EQ(Hex(stream.Finish()), c.abc);
        for (const char* piece : {"a", "", "bc"})
            stream.Update(reinterpret_cast<const unsigned char*>(piece), std::strlen(piece));
        EXPECT_EQ(Hex(stream.Finish()), c.abc) << "after a digest the stream starts anew";
    }
}

} // namespace
} // namespace ravelin::platform
