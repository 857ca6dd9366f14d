// SPDX-License-Identifier: GPL-3.0-or-later
// The SHA-256 the Windows build computes without libcrypto, against libcrypto's on the same
// bytes: digests at every length around the block edges, fed in uneven pieces, and resume
// states that each side takes up from the other. (MD5 is our own on every platform.)
#include "core/checksum/sha256.h"
#include "core/checksum/sha256_portable.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <vector>

namespace ravelin {
namespace {

std::vector<unsigned char> Bytes(std::size_t length) {
    std::mt19937 random(static_cast<unsigned>(length));
    std::vector<unsigned char> bytes(length);
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(random());
    return bytes;
}

// Lengths at and around each block edge (where the padding takes a second block), and longer
// ones.
const std::size_t Lengths[] = {0,  1,   3,   55,  56,  57,  63,   64,
                               65, 119, 120, 127, 128, 129, 1000, 70001};

TEST(PortableHashTest, Sha256DigestsAreLibcryptosInAnyPieces) {
    for (const std::size_t length : Lengths) {
        const std::vector<unsigned char> bytes = Bytes(length);
        Sha256 reference;
        reference.Update(bytes.data(), bytes.size());
        for (const std::size_t piece :
             {std::size_t{1}, std::size_t{7}, std::size_t{64}, length + 1}) {
            PortableSha256 portable;
            for (std::size_t at = 0; at < length; at += piece)
                portable.Update(bytes.data() + at, std::min(piece, length - at));
            const Sha256Digest digest = portable.Finish();
            Sha256 again;
            again.Update(bytes.data(), bytes.size());
            EXPECT_EQ(ToHex(digest), ToHex(again.Finish())) << length << " in pieces of " << piece;
        }
    }
}

TEST(PortableHashTest, KnownSha256Digests) {
    PortableSha256 sha;
    EXPECT_EQ(ToHex(sha.Finish()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    sha.Update(reinterpret_cast<const unsigned char*>("abc"), 3);
    EXPECT_EQ(ToHex(sha.Finish()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(PortableHashTest, ResumeStatesAreTakenUpAcrossBothSides) {
    for (const std::size_t length : Lengths) {
        const std::vector<unsigned char> bytes = Bytes(length + 100);
        const std::size_t cut = length;
        Sha256 whole;
        whole.Update(bytes.data(), bytes.size());
        const std::string expected = ToHex(whole.Finish());

        Sha256 first;
        first.Update(bytes.data(), cut);
        PortableSha256 taken;
        ASSERT_TRUE(taken.Resume(first.State())) << cut;
        taken.Update(bytes.data() + cut, bytes.size() - cut);
        EXPECT_EQ(ToHex(taken.Finish()), expected) << "libcrypto's state, cut at " << cut;

        PortableSha256 portable;
        portable.Update(bytes.data(), cut);
        Sha256 back;
        ASSERT_TRUE(back.Resume(portable.State())) << cut;
        back.Update(bytes.data() + cut, bytes.size() - cut);
        EXPECT_EQ(ToHex(back.Finish()), expected) << "the portable state, cut at " << cut;
    }
}

TEST(PortableHashTest, StatesThatAreNoneAreRefused) {
    PortableSha256 sha;
    sha.Update(reinterpret_cast<const unsigned char*>("abc"), 3);
    const std::string good = sha.State();
    std::string wrongCount = good;
    wrongCount.replace(wrongCount.size() - 2, 2, "04"); // 3 bytes given, 4 said to wait
    for (const std::string& bad :
         {std::string(), good.substr(1), good + "0", wrongCount, std::string(good.size(), 'g')})
        EXPECT_FALSE(PortableSha256().Resume(bad)) << bad;
    EXPECT_TRUE(PortableSha256().Resume(good));
}

} // namespace
} // namespace ravelin
