// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/merge_test_support.h"

#include <algorithm>
#include <csignal>
#include <sys/stat.h>

namespace ravelin::test {

// The xor part takes little-endian 32-bit words, the difference part single bytes with alternating
// sign. The bytes 1, 2, 3 give xorWord 0x030201 and diffSum 1 - 2 + 3 = 2; empty input adds
// nothing to either.
FragmentSum ReferenceSum(const std::string& bytes) {
    FragmentSum sum;
    auto byte = [&](std::size_t i) { return std::uint32_t(std::uint8_t(bytes[i])); };
    std::size_t o = 0;
    for (; o + 3 < bytes.size(); o += 4)
        sum.xorWord ^= byte(o) | byte(o + 1) << 8 | byte(o + 2) << 16 | byte(o + 3) << 24;
    std::uint32_t w = 0;
    // One to three left-over bytes fill the low end of a last word whose high bytes stay zero;
    // with none left, w is 0 and the xor changes nothing.
    for (std::size_t i = o; i < bytes.size(); ++i)
        w |= byte(i) << (8 * (i - o));
    sum.xorWord ^= w;
    for (std::size_t i = 0; i < bytes.size(); ++i)
        sum.diffSum += (i % 2 ? -1u : 1u) * byte(i);
    return sum;
}

std::string ChecksumFileFor(const std::vector<std::string>& fragments) {
    // The explicit length keeps the two zero bytes, at which a plain C string would stop.
    std::string tal("TALLIES\0\0", 9);
    auto put = [&](std::uint32_t v) {
        for (int b = 0; b < 4; ++b)
            tal += char(v >> (8 * b));
    };
    for (const std::string& fragment : fragments) {
        const FragmentSum sum = ReferenceSum(fragment);
        put(sum.xorWord);
        put(sum.diffSum);
    }
    // The closing length counts its own four bytes: two fragments give 9 + 16 + 4 = 29.
    put(static_cast<std::uint32_t>(tal.size() + 4));
    return tal;
}

::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    const std::size_t common = std::min(actual.size(), expected.size());
    std::size_t i = 0;
    while (i < common && actual[i] == expected[i])
        ++i;
    if (i == common && actual.size() == expected.size()) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << actual.size() << " bytes where " << expected.size() << " were expected";
    // When one string is a prefix of the other, only the lengths tell them apart.
    if (i < common) failure << "; the first difference is at byte " << i;
    return failure;
}

unsigned ModeOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

FileSizeLimit::FileSizeLimit(std::uint64_t bytes) {
    // By default SIGXFSZ would kill the test program before write could return EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit limited = saved_;
    // Only the soft limit drops, so Lift can raise it again without privileges.
    limited.rlim_cur = bytes;
    active_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
}

void FileSizeLimit::Lift() {
    if (active_) ::setrlimit(RLIMIT_FSIZE, &saved_);
    active_ = false;
}

} // namespace ravelin::test
