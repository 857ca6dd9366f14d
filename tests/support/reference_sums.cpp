// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/reference_sums.h"

#include <cstdint>

namespace ravelin::test {

// Works out expected checksums apart from the job's own code. ReferenceChecksumFile calls
// ReferenceSum for each fragment and lays out the header, the pairs and a closing size.
FragmentSum ReferenceSum(const std::string& bytes) {
    FragmentSum sum;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint32_t byte = static_cast<unsigned char>(bytes[i]);
        // Bytes 1 2 3 4 5 give 0x04030201, then the fifth falls on the low byte again: 0x04030204.
        // Their diffSum is 1 - 2 + 3 - 4 + 5 = 3.
        sum.xorWord ^= byte << (8 * (i % 4));
        sum.diffSum += i % 2 ? 0u - byte : byte;
    }
    return sum;
}

std::string ReferenceChecksumFile(const std::vector<std::string>& fragments) {
    // The length is given because the text would otherwise end at its first zero byte.
    std::string file("TALLIES\0\0", 9);
    const auto put = [&](std::uint32_t v) {
        for (int b = 0; b < 4; ++b)
            file += static_cast<char>(v >> (8 * b));
    };
    for (const std::string& fragment : fragments) {
        const FragmentSum sum = ReferenceSum(fragment);
        put(sum.xorWord);
        put(sum.diffSum);
    }
    // The size includes this word itself: two fragments make 9 + 16 + 4 = 29.
    put(static_cast<std::uint32_t>(file.size() + 4));
    return file;
}

::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) return ::testing::AssertionSuccess();
    // When one is a prefix of the other, this ends at the shorter length.
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                         << " were expected, the first difference at offset " << at;
}

} // namespace ravelin::test
