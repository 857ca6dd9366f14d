// SPDX-License-Identifier: GPL-3.0-or-later
// Files past 4 GiB, where 32-bit sizes would cut them silently.
#include "core/files/file_io.h"
#include "core/split/split_to_folder.h"
#include "tests/support/job_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;

// Unsigned 64-bit, so that sizes built from it stay exact: in 32 bits 4 * GiB would wrap to 0.
constexpr std::uint64_t GiB = 1ull << 30;

class LargeFileTest : public JobFixture {
  protected:
    // A sparse file of `size` bytes with distinct marks around every GiB and at its end, so
    // that a lost, doubled or misplaced range shows.
    void MakeSparse(const fs::path& path, std::uint64_t size) {
        WriteFile(path, "");
        // Growing the empty file leaves a hole that reads as zeros, so only the marks below are
        // really written.
        fs::resize_file(path, size);
        UniqueFd fd(::open(path.c_str(), O_WRONLY));
        // A mark reaches 35,000 bytes to each side of its GiB, and the bound keeps it inside the
        // file. With 5 GiB + 12,345 bytes the marks sit at 0 to 4 GiB with seeds 1 to 5; one at 5
        // GiB would run past the end.
        for (std::uint64_t at = 0; at + 35'000 <= size; at += GiB) {
            const std::string mark = PatternBytes(70'000, static_cast<unsigned>(at / GiB + 1));
            const std::uint64_t where = at == 0 ? 0 : at - 35'000;
            ASSERT_EQ(::pwrite(fd.get(), mark.data(), mark.size(), static_cast<off_t>(where)),
                      static_cast<ssize_t>(mark.size()));
        }
        const std::string tail = PatternBytes(4321, 99);
        ASSERT_EQ(::pwrite(fd.get(), tail.data(), tail.size(), static_cast<off_t>(size - 4321)),
                  4321);
    }

    // Compares the files' concatenation with the source, 1 MiB at a time.
    void ExpectJoinedEquals(const std::vector<fs::path>& parts, const fs::path& source) {
        UniqueFd whole(::open(source.c_str(), O_RDONLY));
        std::vector<char> a(1 << 20), b(1 << 20);
        std::uint64_t offset = 0;
        for (const fs::path& part : parts) {
            UniqueFd in(::open(part.c_str(), O_RDONLY));
            ASSERT_TRUE(in.valid()) << part;
            for (;;) {
                // A read may return less than the buffer holds, so the comparison and the offset
                // both go by n.
                const ssize_t n = ::read(in.get(), a.data(), a.size());
                ASSERT_GE(n, 0);
                if (n == 0) break;
                ASSERT_EQ(
                    ReadFullAt(whole.get(), b.data(), static_cast<std::size_t>(n), offset).bytes,
                    static_cast<std::size_t>(n));
                ASSERT_EQ(std::memcmp(a.data(), b.data(), static_cast<std::size_t>(n)), 0)
                    << part << " at source offset " << offset;
                offset += static_cast<std::uint64_t>(n);
            }
        }
        // Parts that end too early pass every comparison above; only the total shows the missing
        // bytes.
        EXPECT_EQ(offset, fs::file_size(source));
    }
};

TEST_F(LargeFileTest, FiveGiBSplitIntoFragmentsLargerThan2GiB) {
    if (fs::space(dir).available < 12 * GiB) GTEST_SKIP() << "needs 12 GiB of free disk";
    const fs::path source = dir / "huge.img";
    const std::uint64_t size = 5 * GiB + 12'345;
    MakeSparse(source, size);
    // The cuts fall at 2 GiB + 1024 and 4 GiB + 2048, both inside a mark, so a shift at either one
    // meets patterned bytes and not zeros.
    const std::uint64_t fragment = 2 * GiB + 1024; // beyond 32 bits after a second fragment
    Run(SplitToFolder, source, dir / "f", fragment, false, true);
    EXPECT_TRUE(window.Boxes().empty());
    EXPECT_TRUE(Completed());
    EXPECT_EQ(fs::file_size(dir / "f" / "huge.img.1"), fragment);
    EXPECT_EQ(fs::file_size(dir / "f" / "huge.img.2"), fragment);
    // The rest is 1 GiB + 10,297 bytes.
    EXPECT_EQ(fs::file_size(dir / "f" / "huge.img.3"), size - 2 * fragment);
    EXPECT_EQ(fs::file_size(dir / "f" / "huge.img.tal"), 13u + 8 * 3);
    ExpectJoinedEquals(
        {dir / "f" / "huge.img.1", dir / "f" / "huge.img.2", dir / "f" / "huge.img.3"}, source);
}

} // namespace
} // namespace ravelin::test
