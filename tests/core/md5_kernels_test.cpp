// SPDX-License-Identifier: GPL-3.0-or-later
// MD5 against itself and known digests, needing no other library: so that these cases run
// under Wine too, where every vector kernel meets Windows' calling convention.
#include "core/recovery/md5.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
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

// Streams side by side, through whichever kernel UpdateSideBySide picks here, give what each
// gives alone through the scalar one.
TEST(Md5, SideBySideGivesWhatEachStreamGivesAlone) {
    const std::size_t length = 64 * 29 + 13;
    for (const std::size_t count : {std::size_t{3}, std::size_t{8}, std::size_t{17}}) {
        std::vector<std::vector<unsigned char>> data;
        std::vector<Md5> streams(count);
        std::vector<Md5*> pointers;
        std::vector<const unsigned char*> at;
        for (std::size_t i = 0; i < count; ++i) {
            data.push_back(RandomBytes(length, static_cast<unsigned>(200 + i)));
            pointers.push_back(&streams[i]);
            at.push_back(data[i].data());
        }
        Md5::UpdateSideBySide(pointers.data(), at.data(), count, length);
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(streams[i].Finish(), Md5::Of(data[i].data(), length))
                << "stream " << i << " of " << count;
    }
}

} // namespace
} // namespace ravelin
