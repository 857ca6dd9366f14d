// SPDX-License-Identifier: GPL-3.0-or-later
// One fragment joined onto what the target holds, through the merges' block loop: its source of
// fragments, the target as its sink, the merge's policy and its progress and checksum watchers.
#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/fragment_names.h"
#include "core/files/transfer_buffer.h"
#include "core/job/message_style.h"
#include "core/merge/fragment_set.h"
#include "core/merge/merge_loop.h"
#include "core/merge/merge_policy.h"
#include "core/transfer/block_loop.h"
#include "core/transfer/checksum_watcher.h"
#include "core/transfer/fragments_source.h"
#include "core/transfer/target_sink.h"
#include "tests/support/box_texts.h"
#include "tests/support/deadline.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/job_fixture.h"
#include "tests/support/reference_sums.h"
#include "tests/support/system_call_faults.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <thread>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// How a block gets from the fragment to the target.
enum class Route {
    Kernel,        // no checksum: copy_file_range
    KernelRefused, // no checksum, but the kernel refuses: through the buffer all the same
    KernelSilent,  // no checksum, and the file system answers every kernel copy with 0 bytes
    Buffer,        // with the checksum option: through the buffer, folded into the pair
};

std::string RouteName(Route r) {
    switch (r) {
    case Route::Kernel:
        return "Kernel";
    case Route::KernelRefused:
        return "KernelRefused";
    case Route::KernelSilent:
        return "KernelSilent";
    default:
        return "Buffer";
    }
}

class AppendFragmentTest : public JobFixture {
  protected:
    void SetUp() override { JobFixture::SetUp(); }

    void Use(Route route) {
        description.checksums = route == Route::Buffer;
        if (route == Route::KernelRefused) RefuseKernelCopy(EXDEV);
        if (route == Route::KernelSilent)
            Faults().onKernelCopy = [](int, std::uint64_t, std::size_t& length) {
                length = 0;
                return 0;
            };
    }

    // Joins `fragment` as fragment 7 after fragment 6, which holds `prefix`: the bytes the
    // target held before it. The target's path is dir/target.
    bool Append(const std::string& fragment, const std::string& prefix, FragmentSum& sum,
                bool showProgress = true) {
        Prepare(fragment, prefix);
        return Copy(sum, showProgress);
    }

    void Prepare(const std::string& fragment, const std::string& prefix) {
        WriteFile(dir / "frag.7", fragment);
        WriteFile(dir / "frag.6", prefix);
        fs::remove(dir / "target");
    }

    // Joins dir/frag.6 and dir/frag.7 into dir/target, as a merge from disks does (progress
    // inside each fragment) or, without showProgress, as a merge from a folder does. Every
    // fragment is opened as it is, a folder too, so that the loop meets what it holds. `sum`
    // gets the pair of fragment 7, with the checksum option.
    bool Copy(FragmentSum& sum, bool showProgress) {
        Job& job = MakeJob();
        MergePolicy policy(job);
        ReadingProgress progress(ReadingProgress::Shows::SetAndOpened);
        seventh_ = false;
        const auto open = [&](std::uint64_t part, struct stat& info, int& error) {
            const std::uint64_t number = part + 5;
            UniqueFd fd = OpenForReading((dir / ("frag." + std::to_string(number))).string());
            error = errno;
            if (!fd.valid() || ::fstat(fd.get(), &info) != 0) return UniqueFd();
            policy.Reading(number);
            seventh_ = number == 7;
            progress.Opened(number, static_cast<std::uint64_t>(info.st_size));
            return fd;
        };
        FragmentsSource source(2, open, job.Control().inputHandle,
                               showProgress ? TransferBufferSize : LargeBlockSize);
        TargetSink target(AT_FDCWD, (dir / "target").string(), dir.string() + "/",
                          job.Control().outputHandle);
        if (!OpenTarget(target, policy)) return false;
        FragmentSumList pairs;
        ChecksumWatcher sums(ChecksumWatcher::Fragments::OfTheSource, pairs, nullptr);
        BlockLoop loop(source, target, policy, job.Buffer(), JobBufferSize);
        const bool checksums = job.Description().checksums;
        if (checksums) loop.Watch(sums);
        if (showProgress) loop.Watch(progress);
        const LoopResult result = loop.Run(MergeBlocks(showProgress, checksums));
        if (pairs.Count() == 2) sum = pairs.Pairs()[1];
        return result.end == LoopResult::End::Done && target.Close() == 0;
    }

    // Calls `count` for each progress report made once fragment 7 has opened.
    void OnProgressOfSeven(std::function<void()> count) {
        window.onProgress = [this, count] {
            if (seventh_) count();
        };
    }

    // The kernel copies made from fragment 7.
    int KernelCopiesOfSeven() const {
        int copies = 0;
        for (const std::string& e : Events())
            copies += e == "copy_file_range " + (dir / "frag.7").string();
        return copies;
    }

    bool seventh_ = false;

    FaultScope faults;
};

struct LengthCase {
    std::size_t length;
    int blocks; // blocks copied: those the length fills, and one for an empty fragment
};

class AppendLengthTest : public AppendFragmentTest,
                         public ::testing::WithParamInterface<std::tuple<LengthCase, Route>> {};

TEST_P(AppendLengthTest, AppendsEveryByteOnceAndFoldsTheWholeFragment) {
    const auto [c, route] = GetParam();
    Use(route);
    Faults().logging = true;
    const std::string prefix = PatternBytes(5000, 9);
    const std::string fragment = PatternBytes(c.length, 3);
    int reports = 0;
    OnProgressOfSeven([&] { ++reports; });
    FragmentSum sum;
    ASSERT_TRUE(Append(fragment, prefix, sum));

    EXPECT_TRUE(SameBytes(ReadFile(dir / "target"), prefix + fragment));
    EXPECT_TRUE(window.Boxes().empty());
    // Only the checksum option computes the pair; it is that of one pass over the fragment.
    EXPECT_EQ(sum, route == Route::Buffer ? ReferenceSum(fragment) : FragmentSum{});
    // One report before the first block, then one after every block.
    EXPECT_EQ(reports, 1 + c.blocks);
    const std::uint64_t kb = c.length / 1024;
    EXPECT_EQ(window.Status(),
              "Processed: " + std::to_string((5000 + c.length) / 1024) +
                  " KB,  current  fragment  7\nFragment  size: " + std::to_string(kb) +
                  " KB,   fragment  read: " + std::to_string(kb) + " KB");
    EXPECT_EQ(window.Gauge(), c.length ? 100 : 0);

    const int kernelCopies = KernelCopiesOfSeven();
    if (route == Route::Buffer) {
        EXPECT_EQ(kernelCopies, 0);
    } else if (route == Route::Kernel) {
        // Exactly the length the fragment had: no further call to find its end.
        EXPECT_EQ(kernelCopies, c.blocks);
    } else {
        EXPECT_GE(kernelCopies, 1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, AppendLengthTest,
    ::testing::Combine(::testing::Values(LengthCase{0, 1}, LengthCase{1, 1}, LengthCase{65535, 1},
                                         LengthCase{65536, 1}, LengthCase{131072, 2},
                                         LengthCase{131073, 3}, LengthCase{300000, 5}),
                       ::testing::Values(Route::Kernel, Route::KernelRefused, Route::KernelSilent,
                                         Route::Buffer)),
    [](const auto& info) {
        return std::to_string(std::get<0>(info.param).length) + "_" +
               RouteName(std::get<1>(info.param));
    });

class AppendRouteTest : public AppendFragmentTest, public ::testing::WithParamInterface<Route> {};

INSTANTIATE_TEST_SUITE_P(Routes, AppendRouteTest,
                         ::testing::Values(Route::Kernel, Route::KernelRefused, Route::KernelSilent,
                                           Route::Buffer),
                         [](const auto& info) { return RouteName(info.param); });

const std::string ReadErrorEio = "   Error reading the file fragment No 7: \t\n   Input/output "
                                 "error \t\n   Do you want to try again? \t";

TEST_P(AppendRouteTest, FailedReadIsAskedAboutAndYesReadsOnFromTheSamePlace) {
    Use(GetParam());
    const std::string fragment = PatternBytes(300'000, 4);
    FailReadsAt((dir / "frag.7").string(), 100'000, EIO, 2);
    window.AnswerWith({Answer::Yes, Answer::Yes});
    FragmentSum sum;
    ASSERT_TRUE(Append(fragment, "head", sum, false));
    ASSERT_THAT(window.Texts(), ElementsAre(ReadErrorEio, ReadErrorEio));
    EXPECT_EQ(window.Boxes()[0].style, BoxStyle::YesNo | BoxStyle::StopIcon);
    EXPECT_EQ(window.Boxes()[0].caption, ErrorBoxCaption);
    EXPECT_TRUE(SameBytes(ReadFile(dir / "target"), "head" + fragment));
    if (GetParam() == Route::Buffer) {
        EXPECT_EQ(sum, ReferenceSum(fragment));
    }
}

TEST_P(AppendRouteTest, NoToAFailedReadGivesUpWithOnlyBytesBeforeTheBadSpot) {
    Use(GetParam());
    const std::string fragment = PatternBytes(300'000, 4);
    FailReadsAt((dir / "frag.7").string(), 100'000, EIO, 1);
    window.AnswerWith({Answer::No});
    FragmentSum sum;
    EXPECT_FALSE(Append(fragment, "head", sum));
    EXPECT_THAT(window.Texts(), ElementsAre(ReadErrorEio));
    // Whole blocks of 64 KiB before the bad spot, and with the kernel copy what it moved of the
    // block that holds it; never a byte from beyond it.
    const std::string target = ReadFile(dir / "target");
    EXPECT_GE(target.size(), 4u + 65'536);
    EXPECT_LE(target.size(), 4u + 100'000);
    EXPECT_TRUE(SameBytes(target, ("head" + fragment).substr(0, target.size())));
}

TEST_P(AppendRouteTest, AFragmentThatCannotBeReadAtAllIsAReadError) {
    Use(GetParam());
    fs::create_directory(dir / "frag.7");
    WriteFile(dir / "frag.6", "");
    window.AnswerWith({Answer::Yes, Answer::No});
    FragmentSum sum;
    EXPECT_FALSE(Copy(sum, false));
    const std::string text = "   Error reading the file fragment No 7: \t\n   Is a directory \t\n "
                             "  Do you want to try again? \t";
    EXPECT_THAT(window.Texts(), ElementsAre(text, text));
    EXPECT_EQ(fs::file_size(dir / "target"), 0u);
}

// The file-size limit makes the write that meets it store part of its block.
TEST_P(AppendRouteTest, ShortWriteIsAskedAboutAndYesWritesOnlyTheRest) {
    Use(GetParam());
    const std::string fragment = PatternBytes(300'000, 5);
    Prepare(fragment, "head");
    FileSizeLimit limit(100'000);
    window.onBox = [&](const RecordedBox&) {
        limit.Lift();
        return Answer::Yes;
    };
    FragmentSum sum;
    ASSERT_TRUE(Copy(sum, false));
    ASSERT_THAT(window.Texts(), ElementsAre("   Error saving data to target file: \t\n   File "
                                            "too large \t\n   Do you want to try again?"));
    EXPECT_EQ(window.Boxes()[0].style, BoxStyle::YesNo | BoxStyle::StopIcon);
    EXPECT_TRUE(SameBytes(ReadFile(dir / "target"), "head" + fragment));
    if (GetParam() == Route::Buffer) {
        EXPECT_EQ(sum, ReferenceSum(fragment));
    }
}

TEST_P(AppendRouteTest, NoToAFailedWriteLeavesExactlyTheBytesStored) {
    Use(GetParam());
    const std::string fragment = PatternBytes(300'000, 5);
    Prepare(fragment, "head");
    FileSizeLimit limit(100'000);
    window.onBox = [&](const RecordedBox&) { return Answer::No; };
    FragmentSum sum;
    EXPECT_FALSE(Copy(sum, false));
    limit.Lift();
    EXPECT_EQ(window.Boxes().size(), 1u);
    EXPECT_TRUE(SameBytes(ReadFile(dir / "target"), ("head" + fragment).substr(0, 100'000)));
}

TEST_P(AppendRouteTest, StopConfirmedDuringTheCopyEndsBeforeTheNextWrite) {
    Use(GetParam());
    const std::string fragment = PatternBytes(300'000, 6);
    int reports = 0;
    OnProgressOfSeven([&] {
        if (++reports == 3) // after the second block
            Control().cancelRequested = true;
    });
    FragmentSum sum;
    EXPECT_FALSE(Append(fragment, "", sum));
    EXPECT_TRUE(window.Boxes().empty());
    EXPECT_TRUE(SameBytes(ReadFile(dir / "target"), fragment.substr(0, 131'072)));
}

// Without progress the blocks are large (smaller with checksums, still whole): a Stop
// confirmed while the third is being read lets two or three of them through, never a part of
// one.
TEST_P(AppendRouteTest, WithoutProgressAStopFallsBetweenLargeBlocks) {
    Use(GetParam());
    const std::size_t block = GetParam() == Route::Buffer ? ChecksumBlockSize : LargeBlockSize;
    const std::string fragment = PatternBytes(3 * block + block / 2, 8);
    Prepare(fragment, "");
    const std::string path = (dir / "frag.7").string();
    Faults().onRead = [&](int fd, std::uint64_t offset, std::size_t&, bool) {
        if (offset > block + block / 2 && PathOf(fd) == path) Control().cancelRequested = true;
        return 0;
    };
    FragmentSum sum;
    EXPECT_FALSE(Copy(sum, false));
    const std::string target = ReadFile(dir / "target");
    EXPECT_EQ(target.size() % block, 0u);
    EXPECT_GE(target.size(), 2 * block);
    EXPECT_LT(target.size(), fragment.size());
    EXPECT_TRUE(SameBytes(target, fragment.substr(0, target.size())));
}

// A Stop confirmation opens after the first block: the copy waits for it, then goes on after
// No and ends after Yes.
TEST_P(AppendRouteTest, OpenConfirmationHoldsTheCopyUntilItCloses) {
    for (bool stop : {false, true}) {
        Use(GetParam());
        const std::string fragment = PatternBytes(300'000, 7);
        int reports = 0;
        std::optional<TestThread> closer;
        OnProgressOfSeven([&] {
            if (++reports != 2) return;
            Control().confirmationOpen = true;
            closer.emplace([this, stop] {
                if (stop) Control().cancelRequested = true;
                Control().confirmationOpen = false;
                Control().resume.Signal();
            });
        });
        FragmentSum sum;
        const bool appended = Append(fragment, "", sum);
        window.onProgress = nullptr;
        ASSERT_TRUE(closer) << "the copy made fewer than two progress reports";
        closer->Join("the confirmation's close");
        EXPECT_EQ(appended, !stop);
        EXPECT_TRUE(
            SameBytes(ReadFile(dir / "target"), stop ? fragment.substr(0, 65'536) : fragment));
        Control().cancelRequested = false;
    }
}

// The copy goes by the length the fragment had when it was opened, but a fragment that
// changes meanwhile is still copied to the end it has: every byte of a longer one, and only
// the bytes of a shorter one.
TEST_P(AppendRouteTest, AFragmentThatGrowsOrShrinksWhileReadIsCopiedToItsEnd) {
    for (const std::uint64_t newLength :
         std::initializer_list<std::uint64_t>{100'000, 200'000, 300'000, 2 * LargeBlockSize + 5}) {
        SCOPED_TRACE(newLength);
        Use(GetParam());
        const std::string grown = PatternBytes(newLength, 9);
        const std::string path = (dir / "frag.7").string();
        for (const bool showProgress : {false, true}) {
            Prepare(PatternBytes(200'000, 9), "head");
            bool changed = false;
            Faults().onRead = [&](int fd, std::uint64_t, std::size_t&, bool) {
                if (!changed && PathOf(fd) == path) {
                    changed = true;
                    WriteFile(path, grown);
                }
                return 0;
            };
            FragmentSum sum;
            ASSERT_TRUE(Copy(sum, showProgress));
            Faults().onRead = nullptr;
            EXPECT_TRUE(SameBytes(ReadFile(dir / "target"), "head" + grown));
            if (GetParam() == Route::Buffer) {
                EXPECT_EQ(sum, ReferenceSum(grown));
            }
        }
    }
}

// A fragment that cannot be opened is told, and nothing of it reaches the target; a target
// that cannot be made is asked about, and no fragment is read for it. The loop names the
// fragment by its place in the set, here the second.
TEST_F(AppendFragmentTest, AFragmentOrATargetThatCannotBeOpenedAppendsNothing) {
    Faults().logging = true;
    Prepare("", "head");
    fs::remove(dir / "frag.7");
    window.AnswerWith({Answer::Ok});
    FragmentSum sum;
    EXPECT_FALSE(Copy(sum, false));
    EXPECT_THAT(window.Texts(), ElementsAre("     Can't open the file fragment  No 2 \t\n     No "
                                            "such file or directory "));
    EXPECT_EQ(ReadFile(dir / "target"), "head");

    window.Reset();
    Prepare("fragment", "head");
    fs::create_directory(dir / "target");
    window.AnswerWith({Answer::Cancel});
    EXPECT_FALSE(Copy(sum, false));
    ASSERT_EQ(window.Boxes().size(), 1u);
    EXPECT_THAT(window.Texts()[0], HasSubstr("Can't create the target file"));
    EXPECT_EQ(KernelCopiesOfSeven(), 0);
    EXPECT_TRUE(fs::is_directory(dir / "target"));
}

// The pair the merge folds, block by block, against its definition: every tail length, blocks
// that start off a word boundary in memory, and bytes of 255 that would overflow narrow sums.
TEST(FragmentSumTest, EveryBlockFoldsLikeTheDefinition) {
    const std::string random = PatternBytes(70'000, 12);
    const std::string ones(70'000, '\xFF');
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 200; ++n)
        lengths.push_back(n);
    for (std::size_t n : {1023u, 4096u, 65'535u, 65'536u, 65'537u, 69'999u})
        lengths.push_back(n);
    for (const std::string* bytes : {&random, &ones})
        for (std::size_t start = 0; start < 4; ++start)
            for (std::size_t n : lengths) {
                if (start + n > bytes->size()) continue;
                const std::string block = bytes->substr(start, n);
                FragmentSum sum{0x12345678, 0x9abcdef0};
                const FragmentSum reference = ReferenceSum(block);
                UpdateFragmentSum(reinterpret_cast<const unsigned char*>(bytes->data()) + start, n,
                                  sum);
                ASSERT_EQ(sum, (FragmentSum{0x12345678 ^ reference.xorWord,
                                            0x9abcdef0 + reference.diffSum}))
                    << n << " bytes from offset " << start;
            }
}

struct WidthProbe {
    std::vector<std::string> present;
    int startWidth;
    int expectedWidth; // -1: none is there, the width stays
    std::string found;
};

class FindFragmentWidthTest : public AppendFragmentTest,
                              public ::testing::WithParamInterface<WidthProbe> {};

TEST_P(FindFragmentWidthTest, TriesWiderNumbersUntilOneIsReadable) {
    const WidthProbe p = GetParam();
    for (const std::string& name : p.present)
        WriteFile(dir / name, name);
    int width = p.startWidth;
    const bool found =
        FindFragmentWidth(OpenFolderForLookups(dir.string()).get(), "big.zip", width, 1);
    if (p.expectedWidth < 0) {
        EXPECT_FALSE(found);
        EXPECT_EQ(width, p.startWidth);
        return;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(width, p.expectedWidth);
    EXPECT_EQ(MakeFragmentName(dir.string() + "/", "big.zip", 1, width), (dir / p.found).string());
}

// A pipe or a folder at a narrower name is passed over without being opened: an open of the
// pipe would wait for a writer that never comes.
TEST_F(AppendFragmentTest, FindFragmentWidthPassesOverWhatIsNoRegularFile) {
    ASSERT_EQ(::mkfifo((dir / "big.zip.1").c_str(), 0600), 0);
    fs::create_directory(dir / "big.zip.01");
    WriteFile(dir / "big.zip.001", "fragment");
    int width = 0;
    ASSERT_TRUE(FindFragmentWidth(OpenFolderForLookups(dir.string()).get(), "big.zip", width, 1));
    EXPECT_EQ(width, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Sets, FindFragmentWidthTest,
    ::testing::Values(WidthProbe{{"big.zip.1", "big.zip.2"}, 0, 1, "big.zip.1"},
                      WidthProbe{{"big.zip.01", "big.zip.02"}, 0, 2, "big.zip.01"},
                      WidthProbe{{"big.zip.1", "big.zip.01"}, 0, 1, "big.zip.1"},
                      WidthProbe{{"big.zip.001"}, 0, 3, "big.zip.001"},
                      WidthProbe{{"big.zip.0000000001"}, 0, 10, "big.zip.0000000001"},
                      WidthProbe{{"big.zip.00000000001"}, 0, -1, ""}, // eleven digits
                      WidthProbe{{"big.zip.2", "big.zip.02"}, 0, -1, ""},
                      WidthProbe{{"big.zip.1", "big.zip.01"}, 1, 2, "big.zip.01"},
                      WidthProbe{{"big.zip.1"}, 3, -1, ""}, WidthProbe{{}, 0, -1, ""}));

} // namespace
} // namespace ravelin::test
