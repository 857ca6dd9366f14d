// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/md5.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

namespace ravelin {
namespace {

// libcrypto's MD5, which shares nothing with ours.
Md5Digest Reference(const unsigned char* bytes, std::size_t length) {
    Md5Digest d{};
    unsigned size = 0;
    EVP_Digest(bytes, length, d.data(), &size, EVP_md5(), nullptr);
    return d;
}

std::vector<unsigned char> RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<unsigned char> bytes(n);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(random());
    return bytes;
}

// Every length around the block and padding edges, added in pieces of every few sizes, and a
// stream used again after Finish.
TEST(Md5, AgreesWithLibcryptoAtEveryEdge) {
    const std::vector<unsigned char> bytes = RandomBytes(1000, 1);
    Md5 again;
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
        const Md5Digest want = Reference(bytes.data(), length);
        for (const std::size_t piece :
             {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{100}, length + 1}) {
            for (std::size_t at = 0; at < length; at += piece)
                again.Update(bytes.data() + at, std::min(piece, length - at));
            ASSERT_EQ(again.Finish(), want) << length << " bytes in pieces of " << piece;
        }
    }
}

// Streams side by side, of every count past a whole eight, each begun with bytes of its own
// (none, part of a block, a block and more), give what each gives alone.
TEST(Md5, SideBySideGivesEachStreamsOwnDigest) {
    const std::size_t length = 64 * 37 + 29;
    for (std::size_t count = 1; count <= 19; ++count) {
        std::vector<std::vector<unsigned char>> data;
        std::vector<Md5> streams(count);
        std::vector<Md5*> pointers;
        std::vector<const unsigned char*> at;
        std::vector<std::size_t> begun;
        for (std::size_t i = 0; i < count; ++i) {
            data.push_back(RandomBytes(2 * length + 100, static_cast<unsigned>(10 + i)));
            begun.push_back((i * 37) % 100);
            streams[i].Update(data[i].data(), begun[i]);
            pointers.push_back(&streams[i]);
            at.push_back(data[i].data() + begun[i]);
        }
        Md5::UpdateSideBySide(pointers.data(), at.data(), count, length);
        // Once more, so that the side-by-side states carry on.
        for (std::size_t i = 0; i < count; ++i)
            at[i] += length;
        Md5::UpdateSideBySide(pointers.data(), at.data(), count, length / 2);
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(streams[i].Finish(),
                      Reference(data[i].data(), begun[i] + length + length / 2))
                << "stream " << i << " of " << count;
    }
}

} // namespace
} // namespace ravelin
