// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/recovery/md5.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace ravelin {
namespace {

std::string Hex(const Md5Digest& d) {
    std::string text;
    char two[3];
    for (unsigned char c : d) {
        std::snprintf(two, sizeof two, "%02x", c);
        text += two;
    }
    return text;
}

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

TEST(Md5, KnownDigests) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : cases)
        EXPECT_EQ(Hex(Md5::Of(text.data(), text.size())), digest) << '"' << text << '"';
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

// Each vector block function this processor runs, whichever UpdateSideBySide picks, against
// the scalar one, lane by lane.
TEST(Md5, EveryVectorBlockFunctionAgreesWithTheScalarOne) {
    using Function = void (*)(Md5::State* const[8], const unsigned char* const[8], std::size_t);
    std::vector<std::pair<const char*, Function>> functions;
    if (__builtin_cpu_supports("avx2")) functions.push_back({"AVX2", md5_detail::BlocksSideBySide});
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"))
        functions.push_back({"AVX-512VL", md5_detail::BlocksSideBySideVl});
    const std::size_t blocks = 21;
    std::vector<std::vector<unsigned char>> data;
    for (unsigned l = 0; l < 8; ++l)
        data.push_back(RandomBytes(64 * blocks, 100 + l));
    for (const auto& [name, function] : functions) {
        Md5::State states[8], want[8];
        Md5::State* pointers[8];
        const unsigned char* bytes[8];
        for (unsigned l = 0; l < 8; ++l) {
            states[l] = want[l] = {0x01234567u * l, 0x89abcdefu ^ l, 0xfedcba98u + l, l};
            md5_detail::Blocks(want[l], data[l].data(), blocks);
            pointers[l] = &states[l];
            bytes[l] = data[l].data();
        }
        function(pointers, bytes, blocks);
        for (unsigned l = 0; l < 8; ++l)
            EXPECT_EQ(states[l], want[l]) << name << ", lane " << l;
    }
}

} // namespace
} // namespace ravelin
