// SPDX-License-Identifier: GPL-3.0-or-later
//
// A file beyond 4 GiB, cut and joined with the remove option on both sides. The source is
// sparse, so making it is quick, but the fragments and the target are written out in full:
// about 10 GiB of writes and flushes. Labelled slow; skipped where the disk has no room.
#include "core/files/file_io.h"
#include "core/job/message_style.h"
#include "core/merge/merge_from_folder.h"
#include "core/split/split_to_folder.h"
#include "tests/support/box_texts.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/job_fixture.h"
#include "tests/support/reference_sums.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr std::uint64_t GiB = 1ull << 30;
constexpr std::uint64_t SourceSize = 5 * GiB + 123;
// 4.5 GiB: fragment 1 is itself beyond what 32 bits can count.
constexpr std::uint64_t FragmentKb = 4'718'592;

// Where the sparse source holds data; zeros elsewhere.
struct Region {
    std::uint64_t offset;
    std::size_t size;
};
const Region Regions[] = {{0, 1 << 20},                       // the start
                          {4 * GiB - (1 << 19), 1 << 20},     // across the 4 GiB mark
                          {FragmentKb * 1024 - 4096, 8192},   // across the end of fragment 1
                          {SourceSize - (1 << 20), 1 << 20}}; // the end

std::uint64_t FreeBytes(const fs::path& path) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

class LargeMergeTest : public JobFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(LargeMergeTest, FiveGibibytesSplitAndMergeBackByteForByteWithRemoval) {
    const bool mergeChecksums = GetParam();
    if (FreeBytes(dir) < 12 * GiB) GTEST_SKIP() << "needs 12 GiB free beside " << dir;

    const fs::path source = dir / "big.bin";
    {
        UniqueFd out(::open(source.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
        ASSERT_TRUE(out.valid());
        ASSERT_EQ(::ftruncate(out.get(), static_cast<off_t>(SourceSize)), 0);
        unsigned seed = 1;
        for (const Region& r : Regions) {
            const std::string bytes = PatternBytes(r.size, seed++);
            ASSERT_EQ(::pwrite(out.get(), bytes.data(), bytes.size(), static_cast<off_t>(r.offset)),
                      static_cast<ssize_t>(bytes.size()));
        }
    }

    description.kind = Direction::Split;
    Run(SplitToFolder, source, dir / "frag", FragmentKb * 1024, true, true);
    ASSERT_THAT(window.Boxes(), IsEmpty());
    ASSERT_FALSE(fs::exists(source));
    ASSERT_EQ(fs::file_size(dir / "frag" / "big.bin.1"), FragmentKb * 1024);
    ASSERT_EQ(fs::file_size(dir / "frag" / "big.bin.2"), SourceSize - FragmentKb * 1024);

    window.AnswerWith({Answer::Ok});
    description.kind = Direction::Merge;
    Run(MergeFromFolder, source, dir / "frag", 0, true, mergeChecksums);
    if (mergeChecksums) {
        EXPECT_THAT(window.Texts(), ElementsAre(ChecksumsAndSha256Equal));
    } else {
        EXPECT_THAT(window.Boxes(), IsEmpty());
    }
    EXPECT_TRUE(Completed());
    EXPECT_EQ(Outcome().fragmentSize, FragmentKb * 1024);
    EXPECT_FALSE(fs::exists(dir / "frag" / "big.bin.1"));
    EXPECT_FALSE(fs::exists(dir / "frag" / "big.bin.2"));
    EXPECT_EQ(ModeOf(source), 0600u);

    // Byte for byte, 64 MiB at a time against what the source held.
    ASSERT_EQ(fs::file_size(source), SourceSize);
    UniqueFd in = OpenForReading(source.string());
    ASSERT_TRUE(in.valid());
    const std::size_t chunk = 64 << 20;
    std::string got(chunk, '\0');
    std::string expected(chunk, '\0');
    for (std::uint64_t at = 0; at < SourceSize; at += chunk) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunk, SourceSize - at));
        ASSERT_EQ(ReadFullAt(in.get(), got.data(), n, at).bytes, n);
        std::fill(expected.begin(), expected.end(), '\0');
        unsigned seed = 1;
        for (const Region& r : Regions) {
            const std::string bytes = PatternBytes(r.size, seed++);
            const std::uint64_t from = std::max(at, r.offset);
            const std::uint64_t to = std::min(at + n, r.offset + r.size);
            for (std::uint64_t o = from; o < to; ++o)
                expected[o - at] = bytes[o - r.offset];
        }
        ASSERT_TRUE(SameBytes(got.substr(0, n), expected.substr(0, n))) << "at byte " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(MergeChecksums, LargeMergeTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Checksums" : "KernelCopy"; });

} // namespace
} // namespace ravelin::test
