// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/checksum/checksum_file.h"
#include "core/checksum/fragment_sum_list.h"
#include "core/control/operation_control.h"
#include "core/files/file_kind.h"
#include "core/files/set_lock.h"
#include "core/job/ask_user.h"
#include "core/job/message_style.h"
#include "core/merge/merge_from_folder.h"
#include "core/merge/removal_batch.h"
#include "core/split/split_to_folder.h"
#include "core/transfer/fragment_batch.h"
#include "tests/support/box_texts.h"
#include "tests/support/deadline.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/fragment_name.h"
#include "tests/support/job_fixture.h"
#include "tests/support/reference_sums.h"
#include "tests/support/system_call_faults.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string NoFirstFragment = "    Can't find the first fragment \t ";
const std::string GapAtThree =
    "   The file fragment No 3 is missing: \t\n   the fragments after it "
    "were not joined. \t";

// The button that would go on: Yes, Retry, or OK where it is the only one.
Answer TryAgainAnswer(BoxStyle style) {
    for (Answer id : ButtonsOf(style))
        if (IsTryAgain(style, id)) return id;
    return Answer::Ok;
}

// The file operations of the log, without the kernel copies.
std::vector<std::string> FileEvents() {
    std::vector<std::string> events = Events();
    std::erase_if(events, [](const std::string& e) { return e.rfind("copy_file_range", 0) == 0; });
    return events;
}

std::string CantRemove(int number, const std::string& reason) {
    return "    Can't remove the file fragment  No " + std::to_string(number) + "\t\n    " +
           reason + " \t\n    Press  Ignore  to  skip this error later. \t";
}

// The removals of a merge's log, read as a crash after each call of it: no fragment may be gone
// whose bytes the disk does not hold in the target, nor before the target's name is there.
struct RemovalLog {
    std::vector<std::string> removed; // in the order of removal
    int flushes = 0;                  // of the target
};

RemovalLog ReadRemovals(const std::vector<std::string>& events, const fs::path& target) {
    const std::string flush = "fsync " + target.string();
    const std::string folder = "fsync " + target.parent_path().string();
    std::map<std::string, std::size_t> lastCopy; // the last kernel copy from each fragment
    std::size_t flushed = 0;                     // the log's position of the last target flush
    bool nameFlushed = false;
    RemovalLog log;
    for (std::size_t at = 0; at < events.size(); ++at) {
        const std::string& e = events[at];
        if (e.rfind("copy_file_range ", 0) == 0) lastCopy[e.substr(16)] = at;
        if (e == flush) {
            flushed = at;
            ++log.flushes;
        }
        if (e == folder) nameFlushed = true;
        if (e.rfind("unlink ", 0) == 0) {
            const std::string name = e.substr(7);
            // The merge's record beside the target holds no fragment's bytes.
            if (name == target.string() + ".partial") continue;
            if (!lastCopy.count(name)) {
                ADD_FAILURE() << name << " removed, never copied";
                continue;
            }
            EXPECT_GT(flushed, lastCopy[name]) << name << " removed before the flush of its bytes";
            EXPECT_TRUE(nameFlushed) << name << " removed before the target's name was flushed";
            log.removed.push_back(name);
        }
    }
    return log;
}

class MergeFromFolderTest : public JobFixture {
  protected:
    void SetUp() override {
        JobFixture::SetUp();
        frag = dir / "frag";
        target = dir / "restored" / "big.zip";
        fs::create_directory(frag);
        fs::create_directory(dir / "restored");
    }

    // Cuts dir/big.zip into frag with the program's own split.
    std::string Split(std::size_t size, std::uint64_t kb, bool checksums = true,
                      unsigned mode = 0640) {
        const fs::path source = dir / "big.zip";
        const std::string bytes = PatternBytes(size, 11);
        WriteFile(source, bytes);
        ::chmod(source.c_str(), mode);
        description.kind = Direction::Split;
        Run(SplitToFolder, source, frag, kb * 1024, false, checksums);
        EXPECT_TRUE(window.Boxes().empty());
        fs::remove(source);
        // These cases are about the checksum file; the manifest has cases of its own.
        fs::remove(frag / "big.zip.sha256");
        return bytes;
    }

    // Writes fragments 1, 2, ... of big.zip at the given width, with their checksum file.
    std::string MakeSet(const std::vector<std::string>& fragments, int width,
                        bool checksumFile = true) {
        std::string whole;
        for (std::size_t i = 0; i < fragments.size(); ++i) {
            WriteFile(frag / FragmentFileName("big.zip", i + 1, width), fragments[i]);
            whole += fragments[i];
        }
        if (checksumFile) WriteFile(frag / "big.zip.tal", ReferenceChecksumFile(fragments));
        return whole;
    }

    void Merge(bool remove = false, bool checksums = false) {
        description.kind = Direction::Merge;
        Run(MergeFromFolder, target, frag, 0, remove, checksums);
    }

    std::vector<std::string> Left() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(frag))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs `action` on the worker thread as the progress of fragment k is shown.
    void AfterFragment(std::uint64_t k, std::function<void()> action) {
        const std::string marker = "Current fragment  " + std::to_string(k) + "   of";
        window.onProgress = [this, marker, action, done = false]() mutable {
            if (!done && window.Status().find(marker) != std::string::npos) {
                done = true;
                action();
            }
        };
    }

    int Unlinks(const std::string& name) {
        const std::string event = "unlink " + (frag / name).string();
        const auto events = Events();
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }

    fs::path frag;
    fs::path target;
    FaultScope faults;
};

// ---------------------------------------------------------------------------------------------
// Round trips of the program's own splits.

enum class Options { Plain, KernelRefused, Checksums, MoveWithChecksums, Move };

struct RoundTrip {
    std::size_t size;
    std::uint64_t kb;
    int count;
    int width;
};

class MergeRoundTripTest : public MergeFromFolderTest,
                           public ::testing::WithParamInterface<std::tuple<RoundTrip, Options>> {};

TEST_P(MergeRoundTripTest, RestoresEveryByteAndTheSourcesPermissions) {
    const auto [c, options] = GetParam();
    const bool checksums = options == Options::Checksums || options == Options::MoveWithChecksums;
    const bool remove = options == Options::Move || options == Options::MoveWithChecksums;
    if (options == Options::KernelRefused) RefuseKernelCopy(ENOSYS);
    const std::string original = Split(c.size, c.kb, true);
    ASSERT_TRUE(fs::exists(frag / FragmentFileName("big.zip", c.count, c.width)));
    ASSERT_FALSE(fs::exists(frag / FragmentFileName("big.zip", c.count + 1, c.width)));

    if (checksums) window.AnswerWith({Answer::Ok});
    Merge(remove, checksums);

    EXPECT_TRUE(SameBytes(ReadFile(target), original));
    if (checksums) {
        ASSERT_EQ(window.Boxes().size(), 1u);
        EXPECT_EQ(window.Boxes()[0].text, ChecksumsEqual);
        EXPECT_EQ(window.Boxes()[0].caption, "Check result");
        EXPECT_EQ(window.Boxes()[0].style, BoxStyle::Ok | BoxStyle::InformationIcon);
    } else {
        EXPECT_THAT(window.Boxes(), IsEmpty());
    }
    if (remove)
        EXPECT_THAT(Left(), ElementsAre("big.zip.tal")); // the checksum file is never removed
    else
        EXPECT_EQ(Left().size(), static_cast<std::size_t>(c.count) + 1);
    EXPECT_EQ(ModeOf(target), 0640u);
    EXPECT_EQ(Outcome().fragmentSize, std::min<std::uint64_t>(c.size, c.kb * 1024));
    EXPECT_TRUE(Completed());
    EXPECT_FALSE(GaveUpOnError());
    EXPECT_FALSE(Runner().Running());
    EXPECT_EQ(window.Finished(), 2); // the split, then the merge
    EXPECT_EQ(window.Status(), "");
    EXPECT_EQ(window.Unexpected(), 0);
}

std::string RoundTripName(const ::testing::TestParamInfo<std::tuple<RoundTrip, Options>>& info) {
    const RoundTrip c = std::get<0>(info.param);
    const char* names[] = {"Plain", "KernelRefused", "Checksums", "MoveWithChecksums", "Move"};
    return std::to_string(c.size) + "_" + std::to_string(c.kb) + "K_" +
           names[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    Splits, MergeRoundTripTest,
    ::testing::Combine(
        ::testing::Values(RoundTrip{3000, 1, 3, 1},              // width 1
                          RoundTrip{9 * 1024, 1, 9, 2},          // 01 to 09
                          RoundTrip{10 * 1024 + 5, 1, 11, 2},    // 01 to 11, last of 5 bytes
                          RoundTrip{100 * 1024, 1, 100, 3},      // 001 to 100
                          RoundTrip{1'000'000, 100, 10, 2},      // ends inside blocks
                          RoundTrip{3 * 131'072, 128, 3, 1},     // two blocks and a read of 0
                          RoundTrip{2 * 131'072 + 1, 128, 3, 1}, // last fragment of 1 byte
                          RoundTrip{3 << 20, 1024, 3, 1},        // one large block and a read of 0
                          RoundTrip{(5 << 20) + 7, 2048, 3, 1}), // ends inside a large block
        ::testing::Values(Options::Plain, Options::KernelRefused, Options::Checksums,
                          Options::MoveWithChecksums, Options::Move)),
    RoundTripName);

// ---------------------------------------------------------------------------------------------
// Fragment sets the split does not make: empty fragments, other widths, gaps.

TEST_F(MergeFromFolderTest, EmptyFragmentsAddNothingAndHaveTheZeroPair) {
    for (const auto& set : std::vector<std::vector<std::string>>{
             {"abc", "", PatternBytes(70'000), ""}, {"", "x", ""}, {"", "", ""}}) {
        fs::remove_all(frag);
        fs::create_directory(frag);
        fs::remove(target);
        const std::string whole = MakeSet(set, 1);
        window.AnswerWith({Answer::Ok});
        Merge(true, true);
        EXPECT_TRUE(SameBytes(ReadFile(target), whole));
        EXPECT_EQ(window.Texts().back(), ChecksumsEqual);
        EXPECT_THAT(Left(), ElementsAre("big.zip.tal"));
        EXPECT_TRUE(Completed());
    }
    EXPECT_EQ(window.Unexpected(), 0);
}

struct SetCase {
    std::string name;
    std::vector<std::string> present; // names in the folder; each holds its own name
    std::string expected;             // the target, as the joined names
    std::vector<std::string> texts;   // the boxes shown
    bool checksumFileOfFour = false;
};

class MergeSetTest : public MergeFromFolderTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(MergeSetTest, FindsTheWidthAndCountsUpToTheFirstGap) {
    const SetCase c = GetParam();
    for (const std::string& name : c.present)
        WriteFile(frag / name, name);
    if (c.checksumFileOfFour)
        WriteFile(frag / "big.zip.tal", ReferenceChecksumFile({"1", "2", "3", "4"}));
    for (std::size_t i = 0; i < c.texts.size(); ++i)
        window.AnswerWith({Answer::Ok});
    Merge(false, c.checksumFileOfFour);
    EXPECT_EQ(ReadFile(target), c.expected);
    EXPECT_EQ(window.Texts(), c.texts);
    EXPECT_EQ(window.Unexpected(), 0);
    // Without fragment 1 nothing is made; with it the target is there, even when empty.
    EXPECT_EQ(fs::exists(target), !c.expected.empty());
}

// The warning of a folder that holds fragments of big.zip at widths 1 and 2.
std::string TwoWidthsJoining(int width) {
    return "   Fragments of the set big.zip are numbered at widths 1 and 2: \t\n   only those of "
           "width " +
           std::to_string(width) + " are joined, and none is removed. \t";
}

std::vector<std::string> Numbered(int from, int to, int width) {
    std::vector<std::string> names;
    for (int i = from; i <= to; ++i)
        names.push_back(FragmentFileName("big.zip", i, width));
    return names;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& n : names)
        joined += n;
    return joined;
}

INSTANTIATE_TEST_SUITE_P(
    Sets, MergeSetTest,
    ::testing::Values(
        SetCase{"Width1OfTwelve", Numbered(1, 12, 1), Joined(Numbered(1, 12, 1)), {}},
        SetCase{"Width2OfTwelve", Numbered(1, 12, 2), Joined(Numbered(1, 12, 2)), {}},
        SetCase{"Width10", Numbered(1, 3, 10), Joined(Numbered(1, 3, 10)), {}},
        SetCase{"Width2AfterTheUnpaddedOne",
                {"big.zip.1", "big.zip.02"},
                "big.zip.1",
                {TwoWidthsJoining(1)}},
        SetCase{"UnpaddedSetBesideAPaddedOne",
                {"big.zip.1", "big.zip.2", "big.zip.01", "big.zip.02", "big.zip.03"},
                "big.zip.1big.zip.2",
                {TwoWidthsJoining(1)}},
        SetCase{"GapBeforeFour",
                {"big.zip.1", "big.zip.2", "big.zip.4"},
                "big.zip.1big.zip.2",
                {GapAtThree, CountsDiffer},
                true},
        SetCase{"GapBeforeFourWithoutChecksums",
                {"big.zip.1", "big.zip.2", "big.zip.4"},
                "big.zip.1big.zip.2",
                {GapAtThree}},
        SetCase{"GapBeforeTenAtWidthTwo",
                {"big.zip.01", "big.zip.10", "big.zip.9"},
                "big.zip.01",
                {TwoWidthsJoining(2),
                 "   The file fragment No 2 is missing: \t\n   the fragments after it were "
                 "not joined. \t"}},
        SetCase{"NoFirstFragment", {"big.zip.2", "big.zip.3"}, "", {NoFirstFragment}},
        SetCase{"ElevenDigits", {"big.zip.00000000001"}, "", {NoFirstFragment}},
        SetCase{"OtherBaseName", {"big.zi.1", "big.zip1", "big.zip.x1"}, "", {NoFirstFragment}}),
    [](const auto& info) { return info.param.name; });

TEST_F(MergeFromFolderTest, ProgressIsShownAfterEveryFragment) {
    MakeSet({PatternBytes(2048), PatternBytes(2048), PatternBytes(1024)}, 1, false);
    std::vector<std::string> statuses;
    window.onProgress = [&] { statuses.push_back(window.Status()); };
    Merge();
    EXPECT_THAT(statuses,
                ElementsAre("Please wait while reading directory...",
                            "Total:  5 KB    Processed: 2 KB\nCurrent fragment  1   of  3",
                            "Total:  5 KB    Processed: 4 KB\nCurrent fragment  2   of  3",
                            // an estimate from fragment 1, held at the total
                            "Total:  5 KB    Processed: 5 KB\nCurrent fragment  3   of  3",
                            "")); // and at rest again
    EXPECT_EQ(window.Caption(), "Ravelin");
}

// Sizes are 64-bit: a sparse fragment of 5 GiB is counted whole. The merge is stopped before
// it copies it.
TEST_F(MergeFromFolderTest, TotalsOfFiveGibibytesAreCountedWhole) {
    WriteFile(frag / "big.zip.1", std::string(2048, 'a'));
    WriteFile(frag / "big.zip.2", "");
    fs::resize_file(frag / "big.zip.2", 5ull << 30);
    std::string shown;
    AfterFragment(1, [&] {
        shown = window.Status();
        Control().cancelRequested = true;
    });
    Merge();
    EXPECT_EQ(shown, "Total:  5242882 KB    Processed: 2 KB\nCurrent fragment  1   of  2");
    EXPECT_EQ(fs::file_size(target), 2048u);
    EXPECT_FALSE(Completed());
}

// ---------------------------------------------------------------------------------------------
// Every message, and what stays on disk after it.

TEST_F(MergeFromFolderTest, PathChecksCreateNoTarget) {
    MakeSet({"one", "two"}, 1);
    struct Case {
        std::string target, folder, text;
    } cases[] = {
        {target.string(), "", "    The name of the file fragments folder expected. \t"},
        {"", frag.string(), "    The name of the file to split/merge expected. \t"},
        {(dir / "restored" / "con.txt").string(), frag.string(), DeviceRefusal},
        {target.string(), (dir / "missing").string(),
         "     Can't find the file fragments folder \t"},
    };
    for (const Case& c : cases) {
        window.AnswerWith({Answer::Ok});
        description.kind = Direction::Merge;
        Run(MergeFromFolder, c.target, c.folder, 0, true, true);
        ASSERT_FALSE(window.Boxes().empty());
        EXPECT_EQ(window.Boxes().back().text, c.text);
        EXPECT_EQ(window.Boxes().back().caption, ErrorBoxCaption);
        EXPECT_EQ(window.Boxes().back().style, BoxStyle::Ok | BoxStyle::StopIcon);
        EXPECT_FALSE(Completed());
    }
    EXPECT_TRUE(fs::is_empty(dir / "restored"));
    EXPECT_FALSE(fs::exists(dir / "missing")); // a merge never makes the folder
    EXPECT_EQ(Left().size(), 3u);
}

TEST_F(MergeFromFolderTest, ExistingTargetWithDataIsKeptOnCancelAndReplacedOnRetry) {
    const std::string whole = MakeSet({"one", "two"}, 1);
    WriteFile(target, "precious");
    const std::string question = "   Can't create the target file: \t\n     File already exists "
                                 "\t\n   Do you want to try again?";
    window.AnswerWith({Answer::Cancel});
    Merge(true, true);
    ASSERT_THAT(window.Texts(), ElementsAre(question));
    // Enter keeps what is there.
    EXPECT_EQ(window.Boxes()[0].style,
              BoxStyle::RetryCancel | BoxStyle::StopIcon | BoxStyle::SecondButtonDefault);
    EXPECT_EQ(ReadFile(target), "precious");
    EXPECT_EQ(Left().size(), 3u); // no fragment was touched
    EXPECT_FALSE(Completed());

    window.AnswerWith({Answer::Retry, Answer::Ok});
    Merge(true, true);
    EXPECT_THAT(window.Texts(), ElementsAre(question, question, ChecksumsEqual));
    EXPECT_EQ(ReadFile(target), whole);
    EXPECT_TRUE(Completed());
}

TEST_F(MergeFromFolderTest, ExistingEmptyTargetIsUsedWithoutAQuestion) {
    const std::string whole = MakeSet({"one", "two"}, 1);
    WriteFile(target, "");
    Merge();
    EXPECT_THAT(window.Boxes(), IsEmpty());
    EXPECT_EQ(ReadFile(target), whole);
}

TEST_F(MergeFromFolderTest, FragmentThatNoLongerOpensEndsTheMergeWithWhatWasAppended) {
    // The fragment goes between the reads of two fragments, which a batch makes at once.
    description.batchedReads = false;
    MakeSet({"one", "two", "three"}, 1);
    AfterFragment(1, [&] { fs::remove(frag / "big.zip.2"); });
    window.AnswerWith({Answer::Ok});
    Merge(true, true);
    ASSERT_THAT(window.Texts(), ElementsAre("     Can't open the file fragment  No 2 \t\n     No "
                                            "such file or directory "));
    EXPECT_EQ(window.Boxes()[0].style, BoxStyle::Ok | BoxStyle::StopIcon);
    EXPECT_EQ(ReadFile(target), "one");
    EXPECT_THAT(Left(), ElementsAre("big.zip.3", "big.zip.tal")); // 1 appended and removed
    EXPECT_FALSE(Completed());
}

TEST_F(MergeFromFolderTest, FailedWriteOfTheTargetIsAskedAboutPerBlock) {
    const std::string whole =
        MakeSet({PatternBytes(150'000, 1), PatternBytes(150'000, 2), PatternBytes(150'000, 3)}, 1);
    const std::string text = "   Error saving data to target file: \t\n   File too large \t\n   Do "
                             "you want to try again?";
    for (bool checksums : {false, true}) {
        for (Answer answer : {Answer::No, Answer::Yes}) {
            fs::remove(target);
            FileSizeLimit limit(200'000); // inside fragment 2
            window.onBox = [&](const RecordedBox& box) -> Answer {
                if (box.text != text) return Answer::Ok;
                limit.Lift();
                return answer;
            };
            const std::size_t before = window.Boxes().size();
            Merge(false, checksums);
            limit.Lift();
            const auto boxes = window.Boxes();
            ASSERT_GT(boxes.size(), before);
            EXPECT_EQ(boxes[before].text, text);
            EXPECT_EQ(boxes[before].style, BoxStyle::YesNo | BoxStyle::StopIcon);
            if (answer == Answer::No) {
                // Exactly what was stored before the failure; nothing is verified.
                EXPECT_TRUE(SameBytes(ReadFile(target), whole.substr(0, 200'000)));
                EXPECT_EQ(boxes.size(), before + 1);
                EXPECT_FALSE(Completed());
            } else {
                EXPECT_TRUE(SameBytes(ReadFile(target), whole));
                EXPECT_EQ(boxes.back().text, checksums ? ChecksumsEqual : text);
                EXPECT_TRUE(Completed());
            }
        }
    }
    window.onBox = nullptr;
}

TEST_F(MergeFromFolderTest, FailedWriteWithTheRemoveOptionKeepsEveryFragmentNotWhollyAppended) {
    MakeSet({PatternBytes(150'000, 1), PatternBytes(150'000, 2), PatternBytes(150'000, 3)}, 1);
    FileSizeLimit limit(200'000);
    window.AnswerWith({Answer::No});
    Merge(true, false);
    limit.Lift();
    EXPECT_EQ(window.Boxes().size(), 1u);
    EXPECT_THAT(Left(), ElementsAre("big.zip.2", "big.zip.3", "big.zip.tal"));
    EXPECT_EQ(fs::file_size(target), 200'000u);
}

TEST_F(MergeFromFolderTest, FragmentThatCannotBeReadIsAReadErrorNotAWriteError) {
    // The failure is planted in pread, which only the plain way calls.
    description.batchedReads = false;
    MakeSet({"one", "two", "three"}, 1, false);
    FailReadsAt((frag / "big.zip.2").string(), 0, EIO, 2);
    window.AnswerWith({Answer::Yes, Answer::No});
    Merge(true, false);
    const std::string text = "   Error reading the file fragment No 2: \t\n   Input/output "
                             "error \t\n   Do you want to try again? \t";
    ASSERT_THAT(window.Texts(), ElementsAre(text, text));
    EXPECT_EQ(window.Boxes()[0].style, BoxStyle::YesNo | BoxStyle::StopIcon);
    EXPECT_EQ(ReadFile(target), "one");
    EXPECT_THAT(Left(), ElementsAre("big.zip.2", "big.zip.3"));
    EXPECT_FALSE(Completed());
}

TEST_F(MergeFromFolderTest, ReadErrorThatGoesAwayOnYesLosesAndDoublesNothing) {
    for (bool checksums : {false, true}) {
        fs::remove(target);
        const std::string whole = MakeSet({PatternBytes(200'000, 1), PatternBytes(200'000, 2)}, 1);
        FailReadsAt((frag / "big.zip.2").string(), 70'000, EIO, 1);
        window.AnswerWith({Answer::Yes});
        if (checksums) window.AnswerWith({Answer::Ok});
        Merge(true, checksums);
        EXPECT_EQ(window.Texts().front(), "   Error reading the file fragment No 2: \t\n   "
                                          "Input/output error \t\n   Do you want to try again? \t");
        EXPECT_EQ(window.Texts().back(), checksums ? ChecksumsEqual : window.Texts().front());
        EXPECT_TRUE(SameBytes(ReadFile(target), whole));
        EXPECT_THAT(Left(), ElementsAre("big.zip.tal"));
    }
}

// ---------------------------------------------------------------------------------------------
// Removal of the fragments.

// A fragment written to in place after the merge read it, keeping its size and mtime, holds
// bytes the target does not: the removal passes over it, since its change time tells.
TEST_F(MergeFromFolderTest, AFragmentRewrittenInPlaceAfterItWasReadIsNotRemoved) {
    const std::string whole =
        MakeSet({PatternBytes(1000, 1), PatternBytes(1000, 2), PatternBytes(1000, 3)}, 1, false);
    bool rewritten = false;
    window.onProgress = [&] {
        if (rewritten || !fs::exists(target)) return;
        rewritten = true;
        RewriteKeepingSizeAndTime(frag / "big.zip.1");
    };
    Merge(true, false);
    window.onProgress = nullptr;
    EXPECT_TRUE(rewritten);
    EXPECT_EQ(ReadFile(target), whole);
    EXPECT_TRUE(fs::exists(frag / "big.zip.1"));
    EXPECT_FALSE(fs::exists(frag / "big.zip.2"));
    EXPECT_FALSE(fs::exists(frag / "big.zip.3"));
}

TEST_F(MergeFromFolderTest, ReadOnlyFragmentsAreRemovedAndTheTargetTakesTheirPermissions) {
    const std::string whole = MakeSet({"one", "two", "three"}, 1, false);
    for (int i = 1; i <= 3; ++i)
        ::chmod((frag / FragmentFileName("big.zip", i)).c_str(), 0444);
    Merge(true, false);
    EXPECT_THAT(window.Boxes(), IsEmpty());
    EXPECT_THAT(Left(), IsEmpty());
    EXPECT_EQ(ReadFile(target), whole);
    EXPECT_EQ(ModeOf(target), 0444u);
}

// The order of the calls is the point: a fragment goes only once the target's copy of it is on
// the disk, and the fragments of a batch go after one flush that covers them all.
TEST_F(MergeFromFolderTest, TargetIsFlushedOnceBeforeTheFragmentsWhoseBytesItHolds) {
    MakeSet({"one", "", "three"}, 1, false);
    Faults().logging = true;
    Merge(true, false);
    const std::string t = target.string();
    const std::string f = frag.string() + "/big.zip.";
    // The merge's record, which answers for the removed fragments, goes to the disk first.
    EXPECT_THAT(FileEvents(),
                ElementsAre("fsync " + t + ".partial", "fsync " + t,
                            "fsync " + (dir / "restored").string(), "unlink " + f + "1",
                            "unlink " + f + "2", "unlink " + f + "3", "unlink " + t + ".partial"));
    EXPECT_EQ(ReadFile(target), "onethree");
}

// A kill at any moment leaves every byte in a fragment or in the flushed target: read as a
// crash after each call of the log, no fragment is gone whose bytes the disk does not hold
// in the target. Past 64 MiB a batch is flushed and removed without waiting for the end.
TEST_F(MergeFromFolderTest, AKillAtAnyMomentLeavesEveryByteInAFragmentOrTheFlushedTarget) {
    constexpr std::size_t Mib = 1 << 20;
    std::vector<std::string> fragments;
    for (unsigned i = 0; i < 17; ++i) // the 64 MiB batch, and one fragment more
        fragments.push_back(PatternBytes(4 * Mib, i));
    const std::string whole = MakeSet(fragments, 2, false);
    Faults().logging = true;
    Merge(true, false);
    ASSERT_THAT(window.Boxes(), IsEmpty());
    EXPECT_TRUE(SameBytes(ReadFile(target), whole));
    EXPECT_THAT(Left(), IsEmpty());

    const auto events = Events();
    const RemovalLog log = ReadRemovals(events, target);
    EXPECT_EQ(log.removed.size(), 17u);
    EXPECT_EQ(log.flushes, 2); // after fragment 16, and at the end
    // Fragment 16 went with the first batch, before fragment 17 was read.
    const std::string f16 = (frag / "big.zip.16").string();
    const std::string f17 = (frag / "big.zip.17").string();
    const auto unlink16 = std::find(events.begin(), events.end(), "unlink " + f16);
    const auto copy17 = std::find(events.begin(), events.end(), "copy_file_range " + f17);
    EXPECT_LT(unlink16, copy17);
}

// However the merge ends early, the batch it has appended goes after one flush that covers it,
// and the fragment it was at stays with every one after it.
TEST_F(MergeFromFolderTest, AMergeThatEndsEarlyRemovesOnlyWhatTheFlushedTargetHolds) {
    // The log's kernel copies and the hooks between fragments are the plain way's.
    description.batchedReads = false;
    struct Case {
        const char* name;
        std::function<void()> arrange;
        Answer answer;
        std::string restored;
        std::vector<std::string> left;
    };
    std::unique_ptr<FileSizeLimit> limit;
    const std::vector<Case> cases = {
        {"stop",
         [&] { AfterFragment(2, [this] { Control().cancelRequested = true; }); },
         Answer::Ok,
         "onetwo",
         {"big.zip.3", "big.zip.4"}},
        {"fragment gone",
         [&] { AfterFragment(2, [&] { fs::remove(frag / "big.zip.3"); }); },
         Answer::Ok,
         "onetwo",
         {"big.zip.4"}},
        {"failed write",
         [&] { limit = std::make_unique<FileSizeLimit>(8); },
         Answer::No,
         "onetwoth",
         {"big.zip.3", "big.zip.4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultScope faults;
        fs::remove_all(frag);
        fs::create_directory(frag);
        fs::remove(target);
        window.Reset();
        MakeSet({"one", "two", "three", "four"}, 1, false);
        c.arrange();
        window.AnswerWith({c.answer});
        Faults().logging = true;
        Merge(true, false);
        Faults().logging = false;
        limit.reset();
        window.onProgress = nullptr;
        EXPECT_EQ(ReadFile(target), c.restored);
        EXPECT_THAT(Left(), ::testing::ElementsAreArray(c.left));
        const RemovalLog log = ReadRemovals(Events(), target);
        EXPECT_THAT(log.removed,
                    ElementsAre((frag / "big.zip.1").string(), (frag / "big.zip.2").string()));
        EXPECT_EQ(log.flushes, 1);
        EXPECT_FALSE(Completed());
    }
}

// A batch is due after 64 MiB or after a second, whichever comes first; an empty one never.
TEST(RemovalBatchTest, IsDueByBytesOrByTime) {
    using namespace std::chrono_literals;
    const auto start = RemovalBatch::Clock::time_point{} + 1h;
    RemovalBatch batch;
    EXPECT_FALSE(batch.Due(start + 1h));
    batch.Add(5, RemovalBatch::MaxBytes - 1, {1, 50}, start);
    EXPECT_FALSE(batch.Due(start + 999ms));
    EXPECT_TRUE(batch.Due(start + 1s));
    batch.Add(6, 1, {1, 60}, start + 10ms);
    EXPECT_TRUE(batch.Due(start + 10ms));
    std::vector<std::uint64_t> removed;
    std::vector<ino_t> inodes;
    batch.RemoveAll([&](std::uint64_t n, RemovalBatch::Identity read) {
        removed.push_back(n);
        inodes.push_back(read.inode);
    });
    EXPECT_THAT(removed, ElementsAre(5u, 6u));
    EXPECT_THAT(inodes, ElementsAre(50u, 60u)); // each with the file it was read from
    EXPECT_TRUE(batch.Empty());
    // The next batch counts its time from its own first fragment.
    batch.Add(7, 10, {1, 70}, start + 5s);
    EXPECT_FALSE(batch.Due(start + 5s + 999ms));
    EXPECT_TRUE(batch.Due(start + 6s));
}

TEST_F(MergeFromFolderTest, WithoutTheRemoveOptionNothingIsFlushedOrRemoved) {
    MakeSet({"one", "two"}, 1);
    Faults().logging = true;
    window.AnswerWith({Answer::Ok});
    Merge(false, true);
    // Only the merge's own record goes, as the merge ends.
    EXPECT_THAT(FileEvents(), ElementsAre("unlink " + target.string() + ".partial"));
    EXPECT_EQ(Left().size(), 3u);
}

TEST_F(MergeFromFolderTest, FailedFlushKeepsTheFragmentUntilAFlushSucceeds) {
    MakeSet({"one", "two"}, 1, false);
    int failures = 1;
    Faults().onFsync = [&](int fd) {
        return PathOf(fd) == target.string() && failures-- > 0 ? EIO : 0;
    };
    window.AnswerWith({Answer::Retry});
    Merge(true, false);
    EXPECT_THAT(window.Texts(), ElementsAre(CantRemove(1, "Input/output error")));
    EXPECT_THAT(Left(), IsEmpty());
    EXPECT_EQ(ReadFile(target), "onetwo");
}

struct RemovalCase {
    std::string name;
    std::vector<int> failing;    // fragments whose unlink fails, every time
    int failuresEach;            // how many times each of them fails (-1: always)
    std::vector<Answer> answers; // to the removal questions, in order
    std::vector<int> asked;      // the fragment named by each question
    std::vector<std::string> left;
};

class MergeRemovalTest : public MergeFromFolderTest,
                         public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(MergeRemovalTest, QuestionsFollowTheAnswers) {
    const RemovalCase c = GetParam();
    const std::string whole = MakeSet({"1", "2", "3", "4", "5"}, 1, false);
    ::chmod((frag / "big.zip.2").c_str(), 0400);
    auto left = std::make_shared<std::map<std::string, int>>();
    for (int n : c.failing)
        (*left)[(frag / FragmentFileName("big.zip", n)).string()] = c.failuresEach;
    Faults().logging = true;
    Faults().onUnlink = [left](const std::string& path) {
        auto it = left->find(path);
        if (it == left->end() || it->second == 0) return 0;
        --it->second;
        return EACCES;
    };
    // Answers from the case, then Ignore: a question too many shows as a failure, not a hang.
    std::deque<Answer> answers(c.answers.begin(), c.answers.end());
    int tooMany = 0;
    window.onBox = [&](const RecordedBox&) -> Answer {
        if (answers.empty()) {
            ++tooMany;
            return Answer::Ignore;
        }
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    };
    Merge(true, false);
    EXPECT_EQ(tooMany, 0);
    EXPECT_THAT(answers, IsEmpty());

    std::vector<std::string> expected;
    for (int n : c.asked)
        expected.push_back(CantRemove(n, "Permission denied"));
    EXPECT_EQ(window.Texts(), expected);
    for (const auto& box : window.Boxes())
        EXPECT_EQ(box.style, BoxStyle::AbortRetryIgnore | BoxStyle::StopIcon);
    EXPECT_EQ(Left(), c.left);
    EXPECT_EQ(ReadFile(target), whole); // Abort never ends the merge
    EXPECT_TRUE(Completed());
    // A fragment that stays keeps its own permission bits.
    if (fs::exists(frag / "big.zip.2")) {
        EXPECT_EQ(ModeOf(frag / "big.zip.2"), 0400u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, MergeRemovalTest,
    ::testing::Values(
        // Ignore: one more try, then no question for this or any later fragment.
        RemovalCase{"Ignore", {2, 4}, -1, {Answer::Ignore}, {2}, {"big.zip.2", "big.zip.4"}},
        // Abort gives up on this fragment only.
        RemovalCase{"Abort",
                    {2, 4},
                    -1,
                    {Answer::Abort, Answer::Abort},
                    {2, 4},
                    {"big.zip.2", "big.zip.4"}},
        // Retry asks again while it fails.
        RemovalCase{"RetryUntilAbort",
                    {2},
                    -1,
                    {Answer::Retry, Answer::Retry, Answer::Abort},
                    {2, 2, 2},
                    {"big.zip.2"}},
        RemovalCase{"RetryThatWorks", {2}, 1, {Answer::Retry}, {2}, {}},
        // The try after Ignore or Abort may still work.
        RemovalCase{"IgnoreThenItWorks", {2}, 1, {Answer::Ignore}, {2}, {}},
        // After Ignore a later fragment gets its one try, and no question.
        RemovalCase{"IgnoreThenOneTryEach", {2, 4}, 1, {Answer::Ignore}, {2}, {"big.zip.4"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(MergeFromFolderTest, EveryAnswerToTheRemovalQuestionIsFollowedByOneMoreTry) {
    MakeSet({"1", "2", "3"}, 1, false);
    Faults().logging = true;
    Faults().onUnlink = [&](const std::string& path) {
        return path == (frag / "big.zip.2").string() ? EBUSY : 0;
    };
    window.AnswerWith({Answer::Retry, Answer::Ignore});
    Merge(true, false);
    EXPECT_EQ(Unlinks("big.zip.2"), 3); // the first try, then one after each answer
    EXPECT_EQ(Unlinks("big.zip.3"), 1);
}

// ---------------------------------------------------------------------------------------------
// Stop, at each kind of stop point.

TEST_F(MergeFromFolderTest, StopConfirmedBetweenFragmentsEndsBeforeTheNextWrite) {
    MakeSet({"one", "two", "three", "four"}, 1);
    AfterFragment(2, [this] { Control().cancelRequested = true; });
    Merge(true, true);
    EXPECT_THAT(window.Boxes(), IsEmpty()); // no verification either
    EXPECT_EQ(ReadFile(target), "onetwo");
    EXPECT_THAT(Left(), ElementsAre("big.zip.3", "big.zip.4", "big.zip.tal"));
    EXPECT_FALSE(Completed());
    EXPECT_FALSE(Control().cancelRequested);
    EXPECT_EQ(window.Finished(), 1);
}

// The Stop confirmation is open when a fragment starts: the merge waits for the answer.
TEST_F(MergeFromFolderTest, OpenStopConfirmationAtAFragmentStartIsWaitedFor) {
    // Stop between two fragments: a batch is stopped between batches.
    description.batchedReads = false;
    for (Answer answer : {Answer::No, Answer::Yes}) {
        fs::remove_all(frag);
        fs::create_directory(frag);
        fs::remove(target);
        const std::string whole = MakeSet({"one", "two", "three"}, 1, false);
        std::optional<TestThread> windowThread;
        window.onBox = [answer](const RecordedBox& box) {
            return box.caption == "Stop - Ravelin" ? answer : Answer::Ok;
        };
        AfterFragment(1, [&] {
            Control().confirmationOpen = true; // the box is up before the worker goes on
            windowThread.emplace([this] { jobs.ConfirmStop(); });
        });
        Merge(true, false);
        ASSERT_TRUE(windowThread) << "the merge never finished its first fragment";
        windowThread->Join("the Stop confirmation");
        EXPECT_EQ(ReadFile(target), answer == Answer::Yes ? "one" : whole);
        EXPECT_EQ(Left().size(), answer == Answer::Yes ? 2u : 0u);
        EXPECT_EQ(Completed(), answer == Answer::No);
    }
}

// A Stop confirmed while a question was on screen: the worker looks at it after every
// question and ends, whatever the answer.
TEST_F(MergeFromFolderTest, StopConfirmedDuringAQuestionEndsTheJob) {
    // The failures are planted in pread and between fragments, the plain way.
    description.batchedReads = false;
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string question; // the start of it
        std::string target;
        std::size_t left;
    };
    const std::vector<Case> cases = {
        {"target exists", [&] { WriteFile(target, "precious"); }, "   Can't create the target",
         "precious", 4},
        {"read error", [&] { FailReadsAt((frag / "big.zip.2").string(), 0, EIO, 1); },
         "   Error reading the file fragment No 2", "one", 3},
        {"removal",
         [&] {
             Faults().onUnlink = [&](const std::string& p) {
                 return p == (frag / "big.zip.2").string() ? EACCES : 0;
             };
         },
         // The batch of all three is in the target before its removal meets the question.
         "    Can't remove the file fragment  No 2", "onetwothree", 3},
        // Without a checksum file to check them against, no fragment is removed.
        {"checksum file", [&] { fs::remove(frag / "big.zip.tal"); },
         "Error reading the file of checksums", "onetwothree", 3},
        // (Left() counts the checksum file too, where there is one.)
        // The fragment that fails its check is kept, and the box that says so comes first.
        {"verdict", [&] { WriteFile(frag / "big.zip.3", "THREE"); },
         "   Fragment No 3 does not match the file of checksums", "onetwoTHREE", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hooks of the case before go first: they see the test's own removals too.
        Faults().onRead = nullptr;
        Faults().onUnlink = nullptr;
        fs::remove_all(frag);
        fs::create_directory(frag);
        fs::remove(target);
        MakeSet({"one", "two", "three"}, 1);
        c.arrange();
        const std::size_t before = window.Boxes().size();
        window.onBox = [this](const RecordedBox& box) {
            Control().cancelRequested = true; // confirmed while the box was open
            return TryAgainAnswer(box.style);
        };
        Merge(true, true);
        const auto boxes = window.Boxes();
        ASSERT_EQ(boxes.size(), before + 1);
        EXPECT_EQ(boxes.back().text.rfind(c.question, 0), 0u) << boxes.back().text;
        EXPECT_EQ(ReadFile(target), c.target);
        EXPECT_EQ(Left().size(), c.left);
        EXPECT_FALSE(Completed());
        EXPECT_FALSE(Control().cancelRequested);
        EXPECT_EQ(Outcome().end, JobOutcome::End::Stopped);
    }
}

// A merge that could only lose data is refused before it writes anything, whatever the
// policy for existing files: a target that is one of the set's own files (by name, or a link
// to one), a set whose split did not finish, a set numbered from 0, a set another job holds.
TEST_F(MergeFromFolderTest, AMergeThatWouldLoseDataIsRefusedAndChangesNothing) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::function<std::string()> text; // the one box
    };
    std::optional<SetLock> held;
    const auto alias = [this] {
        return "   Can't create the target file: \t\n     " + target.string() +
               " is a file of the set itself. \t";
    };
    const std::vector<Case> cases = {
        {"a fragment's name", [&] { target = frag / "big.zip.2"; }, alias},
        {"the checksum file", [&] { target = frag / "big.zip.tal"; }, alias},
        {"a name past the set", [&] { target = frag / "big.zip.9"; }, alias},
        {"a hard link to a fragment",
         [&] {
             target = dir / "restored" / "link";
             fs::create_hard_link(frag / "big.zip.3", target);
         },
         alias},
        {"a link to a fragment",
         [&] {
             target = dir / "restored" / "symlink";
             fs::create_symlink(frag / "big.zip.1", target);
         },
         alias},
        {"an unfinished split", [&] { WriteFile(frag / "big.zip.partial", ""); },
         [&] {
             return "   The set big.zip in " + frag.string() +
                    "/ is incomplete: \t\n   a split of it did not finish (big.zip.partial). \t";
         }},
        {"a set numbered from 0", [&] { WriteFile(frag / "big.zip.0", "zero"); },
         [&] {
             return "   The set in " + frag.string() +
                    "/ begins with big.zip.0, numbered from 0: \t\n   a join from fragment 1 "
                    "would leave it out. \t";
         }},
        {"a set another job holds",
         [&] {
             const UniqueFd folder = OpenFolderForLookups(frag.string());
             int error = 0;
             std::optional<SetLock> taken = SetLock::Take(folder.get(), "big.zip", error);
             ASSERT_TRUE(taken);
             held.emplace(std::move(*taken));
         },
         [&] {
             return "   The set big.zip in " + frag.string() + "/ is in use by another job. \t";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.Reset();
        held.reset();
        fs::remove_all(dir);
        fs::create_directories(frag);
        fs::create_directories(dir / "restored");
        target = dir / "restored" / "big.zip";
        MakeSet({"one", "two", "three"}, 1);
        c.arrange();
        description.existing = ExistingFiles::Replace;
        description.fragmentBase = "big.zip"; // the set's name, as `merge -o TARGET` gives it
        const auto before = Snapshot(dir);
        window.AnswerWith({Answer::Ok});
        Merge(true, true);
        EXPECT_THAT(window.Texts(), ElementsAre(c.text()));
        EXPECT_THAT(Changed(before, Snapshot(dir)), IsEmpty());
        EXPECT_FALSE(Completed());
    }
}

// Leftovers of an older set at another width: the merge joins the width it was named by, or
// the narrowest, says that two widths stand there, and removes none of them.
TEST_F(MergeFromFolderTest, FragmentsAtTwoWidthsAreAWarningAndTheNamedWidthIsJoined) {
    const auto warning = [&](int width) {
        return "   Fragments of the set big.zip are numbered at widths 1 and 2: \t\n   only "
               "those of width " +
               std::to_string(width) + " are joined, and none is removed. \t";
    };
    for (const int named : {2, 0}) {
        SCOPED_TRACE(named);
        window.Reset();
        fs::remove_all(frag);
        fs::create_directory(frag);
        fs::remove(target);
        std::string older, newer;
        for (int i = 1; i <= 9; ++i) {
            WriteFile(frag / ("big.zip." + std::to_string(i)), "old" + std::to_string(i));
            older += "old" + std::to_string(i);
        }
        for (int i = 1; i <= 12; ++i) {
            WriteFile(frag / FragmentFileName("big.zip", i, 2), "new" + std::to_string(i));
            newer += "new" + std::to_string(i);
        }
        description.fragmentWidth = named;
        description.exactWidth = named == 2;
        window.AnswerWith({Answer::Ok});
        Merge(true, false);
        const int joined = named == 2 ? 2 : 1;
        ASSERT_EQ(window.Boxes().size(), 1u);
        EXPECT_EQ(window.Boxes()[0].text, warning(joined));
        EXPECT_EQ(window.Boxes()[0].caption, "WARNING!");
        EXPECT_EQ(ReadFile(target), named == 2 ? newer : older + "new10new11new12");
        EXPECT_EQ(Left().size(), 21u) << "nothing is removed from a folder of two sets";
        EXPECT_TRUE(GaveUpOnError());
    }
}

// The room set aside for the whole target is given back when the merge ends early, whether
// by a Stop or by giving up on a question; only the blocks the target fills stay taken.
// Room is set aside for each fragment of 1 MiB, and for many of 64 KiB at once.
TEST_F(MergeFromFolderTest, AMergeThatEndsEarlyKeepsNoRoomBeyondTheTargetsEnd) {
    for (const auto& [size, stop] : {std::pair{1 << 20, true}, std::pair{1 << 20, false},
                                     std::pair{64 << 10, true}, std::pair{64 << 10, false}}) {
        SCOPED_TRACE(std::to_string(size) + (stop ? " Stop" : " No to a read error"));
        const std::vector<std::string> set(4, PatternBytes(static_cast<std::size_t>(size), 3));
        fs::remove_all(frag);
        fs::create_directory(frag);
        fs::remove(target);
        MakeSet(set, 1, false);
        if (stop) {
            AfterFragment(1, [this] { Control().cancelRequested = true; });
        } else {
            FailReadsAt((frag / "big.zip.2").string(), 0, EIO, 1);
            window.AnswerWith({Answer::No});
        }
        Merge(false, false);
        struct stat info {};
        ASSERT_EQ(::stat(target.c_str(), &info), 0);
        EXPECT_EQ(info.st_size, size);
        EXPECT_LE(info.st_blocks * 512, size + 65'536);
        EXPECT_FALSE(Completed());
    }
}

// The read keeps failing; once a Stop is confirmed at its question, it is not tried again.
TEST_F(MergeFromFolderTest, StopAtAReadErrorEndsWithoutReadingAgain) {
    // The failure is planted in pread, which only the plain way calls.
    description.batchedReads = false;
    MakeSet({"one", "two"}, 1, false);
    const std::string second = (frag / "big.zip.2").string();
    int reads = 0;
    Faults().onRead = [&](int fd, std::uint64_t, std::size_t&, bool) {
        if (PathOf(fd) != second || ++reads > 100) return 0; // heals in the end: no hang
        return EIO;
    };
    window.onBox = [this](const RecordedBox&) {
        Control().cancelRequested = true;
        return Answer::Yes;
    };
    Merge(false, true);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(window.Boxes().size(), 1u);
    EXPECT_EQ(ReadFile(target), "one");
    EXPECT_FALSE(Completed());
}

// ---------------------------------------------------------------------------------------------
// Verification against the checksum file.

struct VerifyCase {
    std::string name;
    std::function<void(const fs::path& frag)> damage;
    std::string text;
    std::string caption;
    BoxStyle style;
    // With the remove option: the first fragment kept because it failed its check, 0 for none.
    int keptFrom = 0;
};

class MergeVerifyTest : public MergeFromFolderTest,
                        public ::testing::WithParamInterface<VerifyCase> {};

void Flip(const fs::path& path, std::size_t at) {
    std::string bytes = ReadFile(path);
    bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
    WriteFile(path, bytes);
}

TEST_P(MergeVerifyTest, TellsTheOutcomeAndChangesNothingOnDisk) {
    const VerifyCase c = GetParam();
    Split(12 * 1024 + 100, 1, true); // 13 fragments, width 2
    c.damage(frag);
    std::string expected;
    std::uint64_t joined = 0;
    for (int i = 1; fs::exists(frag / FragmentFileName("big.zip", i, 2)); ++i, ++joined)
        expected += ReadFile(frag / FragmentFileName("big.zip", i, 2));
    window.AnswerWith({Answer::Ok, Answer::Ok});
    Merge(true, true);
    std::vector<RecordedBox> boxes = window.Boxes();
    if (c.keptFrom != 0) {
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].text, "   Fragment No " + std::to_string(c.keptFrom) +
                                     " does not match the file of checksums: \t\n   it and every "
                                     "fragment after it were kept. \t");
        boxes.erase(boxes.begin());
        // Removed up to the first that failed, every one from it on kept.
        for (int i = 1; i <= 13; ++i)
            EXPECT_EQ(fs::exists(frag / FragmentFileName("big.zip", i, 2)), i >= c.keptFrom) << i;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].caption, c.caption);
    EXPECT_EQ(boxes[0].style, c.style);
    EXPECT_TRUE(SameBytes(ReadFile(target), expected));
    EXPECT_TRUE(Completed());
    // Only the all-equal verdict lets the terminal front end report success.
    EXPECT_EQ(GaveUpOnError(), c.style != (BoxStyle::Ok | BoxStyle::InformationIcon));
    EXPECT_EQ(Outcome().fragments, joined);
    EXPECT_EQ(Outcome().bytes, expected.size());
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, MergeVerifyTest,
    ::testing::Values(
        VerifyCase{"Equal", [](const fs::path&) {}, ChecksumsEqual, "Check result",
                   BoxStyle::Ok | BoxStyle::InformationIcon},
        VerifyCase{"CorruptedFragments",
                   [](const fs::path& f) {
                       Flip(f / "big.zip.03", 17);
                       Flip(f / "big.zip.11", 1023);
                   },
                   "   Ravelin found CRC error for fragments \t\n   No  3, 11 \t", "WARNING!",
                   BoxStyle::Ok | BoxStyle::StopIcon, 3},
        VerifyCase{"FragmentsMissingAtTheEnd",
                   [](const fs::path& f) { fs::remove(f / "big.zip.13"); }, CountsDiffer,
                   "WARNING!", BoxStyle::Ok | BoxStyle::StopIcon},
        VerifyCase{"NoChecksumFile", [](const fs::path& f) { fs::remove(f / "big.zip.tal"); },
                   NoChecksumFile, ErrorBoxCaption, BoxStyle::Ok | BoxStyle::StopIcon},
        VerifyCase{"WrongMagic", [](const fs::path& f) { Flip(f / "big.zip.tal", 2); },
                   "Error reading the file of checksums: \t\nНеверный формат файла",
                   ErrorBoxCaption, BoxStyle::Ok | BoxStyle::StopIcon},
        VerifyCase{"OneByteTooLong",
                   [](const fs::path& f) {
                       WriteFile(f / "big.zip.tal", ReadFile(f / "big.zip.tal") + "x");
                   },
                   "Error reading the file of checksums: \t\nНеверный формат файла",
                   ErrorBoxCaption, BoxStyle::Ok | BoxStyle::StopIcon},
        VerifyCase{"WrongStoredLength",
                   [](const fs::path& f) {
                       std::string tal = ReadFile(f / "big.zip.tal");
                       tal[tal.size() - 4] ^= 1;
                       WriteFile(f / "big.zip.tal", tal);
                   },
                   "Error reading the file of checksums: \t\nНеверный формат файла",
                   ErrorBoxCaption, BoxStyle::Ok | BoxStyle::StopIcon}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Small fragments read in batches.

// A lower descriptor limit for as long as it lives: batches of half of it.
class DescriptorLimit {
  public:
    explicit DescriptorLimit(rlim_t most) {
        ::getrlimit(RLIMIT_NOFILE, &old_);
        rlimit lowered = old_;
        lowered.rlim_cur = most;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~DescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &old_); }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

  private:
    rlimit old_{};
};

class BatchedMergeTest : public MergeFromFolderTest {
  protected:
    // `count` fragments of 4 KB, the last empty (a span of nothing in the gathered write).
    std::vector<std::string> SmallSet(std::size_t count) {
        std::vector<std::string> set;
        for (std::size_t i = 0; i < count; ++i)
            set.push_back(PatternBytes(4096, static_cast<unsigned>(i)));
        set.back().clear();
        return set;
    }
    // Whether a merge just logged without checksums took the batches: the plain way copies each
    // fragment with copy_file_range, a batch never does. Where batched reads are turned off for the
    // whole run (the plain registration of these tests) every merge copies.
    void ExpectBatched(bool batched) {
        const auto events = Events();
        const bool copied = std::any_of(events.begin(), events.end(), [](const std::string& e) {
            return e.rfind("copy_file_range ", 0) == 0;
        });
        EXPECT_EQ(copied, !(batched && BatchedReadsAllowed()));
    }
    std::string Whole(const std::vector<std::string>& set, std::size_t from, std::size_t to) {
        std::string whole;
        for (std::size_t i = from; i < to; ++i)
            whole += set[i];
        return whole;
    }
};

// Both ways make the same target, show the same boxes and remove the same fragments, with the
// checksums and without, in batches of 20 (a descriptor limit of 40) and in one.
TEST_F(BatchedMergeTest, BatchedAndPlainReadsGiveTheSameResults) {
    const std::vector<std::string> set = SmallSet(75);
    for (rlim_t limit : {rlim_t{40}, rlim_t{4096}}) {
        for (bool checksums : {false, true}) {
            for (bool batched : {true, false}) {
                SCOPED_TRACE(std::to_string(limit) + (checksums ? " checksums" : "") +
                             (batched ? " batched" : " plain"));
                FaultScope faults;
                fs::remove_all(frag);
                fs::create_directory(frag);
                fs::remove(target);
                window.Reset();
                const std::string whole = MakeSet(set, 1);
                description.batchedReads = batched;
                if (checksums) window.AnswerWith({Answer::Ok});
                Faults().logging = true;
                {
                    DescriptorLimit lowered(limit);
                    Merge(true, checksums);
                }
                Faults().logging = false;
                EXPECT_TRUE(SameBytes(ReadFile(target), whole));
                EXPECT_THAT(Left(), ElementsAre("big.zip.tal"));
                EXPECT_TRUE(Completed());
                EXPECT_EQ(Outcome().fragments, set.size());
                EXPECT_EQ(Outcome().bytes, whole.size());
                EXPECT_EQ(window.Texts(), checksums ? std::vector<std::string>{ChecksumsEqual}
                                                    : std::vector<std::string>{});
                if (!checksums) ExpectBatched(batched);
            }
        }
    }
}

// What a batch cannot judge goes the plain way, read to its end as it then is: a link, a
// fragment grown past the first's length, one that shrank; a fragment gone since the survey is
// told with the reason its open's completion gave, with nothing of it appended.
TEST_F(BatchedMergeTest, ChangedFragmentsAreReadAsTheyAreAndAMissingOneEndsTheMerge) {
    std::vector<std::string> set = SmallSet(60);
    MakeSet(set, 1, false);
    const fs::path linked = dir / "outside.bin";
    WriteFile(linked, set[9]);
    fs::remove(frag / "big.zip.10");
    fs::create_symlink(linked, frag / "big.zip.10");
    // Fragment 1 is in the first batch of 20; what changes after it is read is in the later ones.
    AfterFragment(1, [&] {
        set[29] = PatternBytes(9000, 77); // longer than the first: more than a batch's room
        WriteFile(frag / "big.zip.30", set[29]);
        set[34].resize(10);
        WriteFile(frag / "big.zip.35", set[34]);
        fs::remove(frag / "big.zip.50");
    });
    window.AnswerWith({Answer::Ok});
    {
        DescriptorLimit lowered(40);
        Merge(false, false);
    }
    EXPECT_THAT(window.Texts(), ElementsAre("     Can't open the file fragment  No 50 \t\n     No "
                                            "such file or directory "));
    EXPECT_TRUE(SameBytes(ReadFile(target), Whole(set, 0, 49)));
    EXPECT_FALSE(Completed());
}

// A name is looked at a batch ahead of its read: a pipe or a device put there after the merge
// began, whether before its look or after, is refused by the plain open with nothing of it
// appended, and the read of it never waits for a writer.
TEST_F(BatchedMergeTest, APipeOrDevicePutAtANameAfterItsLookIsRefused) {
    const std::vector<std::string> set = SmallSet(60);
    struct Case {
        const char* name;
        std::uint64_t after; // the fragment told before the name is swapped
        int number;
        mode_t type;
    };
    for (const Case& c : {Case{"a FIFO in the second batch", 1, 30, S_IFIFO},
                          Case{"a device in the third batch", 21, 45, S_IFCHR}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(frag);
        fs::create_directory(frag);
        fs::remove(target);
        window.Reset();
        MakeSet(set, 1, false);
        const fs::path at = frag / ("big.zip." + std::to_string(c.number));
        AfterFragment(c.after, [&] {
            fs::remove(at);
            ASSERT_EQ(::mknod(at.c_str(), c.type | 0600, c.type == S_IFCHR ? ::makedev(1, 5) : 0),
                      0);
        });
        window.AnswerWith({Answer::Ok});
        {
            DescriptorLimit lowered(40);
            Merge(false, false);
        }
        EXPECT_THAT(window.Texts(),
                    ElementsAre("     Can't open the file fragment  No " +
                                std::to_string(c.number) + " \t\n     Not a regular file "));
        EXPECT_TRUE(SameBytes(ReadFile(target), Whole(set, 0, c.number - 1)));
        EXPECT_FALSE(Completed());
    }
}

// A Stop ends the merge at the fragment's edge it came at, as the plain way does: what the batch
// wrote past it stays in the target, and with the remove option only the fragments told as
// appended go, each after a flush of the target.
TEST_F(BatchedMergeTest, StopEndsAtAFragmentsEdgeAndRemovesOnlyWhatWasFlushed) {
    const std::vector<std::string> set = SmallSet(100);
    MakeSet(set, 1, false);
    AfterFragment(1, [this] { Control().cancelRequested = true; });
    FaultScope faults;
    Faults().logging = true;
    {
        DescriptorLimit lowered(40);
        Merge(true, false);
    }
    Faults().logging = false;
    EXPECT_FALSE(Completed());
    // The first batch of 20 was stored with one write before fragment 1 was told.
    const std::size_t written = BatchedReadsAllowed() ? 20 : 1;
    EXPECT_TRUE(SameBytes(ReadFile(target), Whole(set, 0, written)));
    std::vector<std::string> left;
    for (std::size_t n = 2; n <= set.size(); ++n)
        left.push_back("big.zip." + std::to_string(n));
    std::sort(left.begin(), left.end());
    EXPECT_THAT(Left(), ::testing::ElementsAreArray(left));
    const std::string flush = "fsync " + target.string();
    bool flushed = false;
    std::size_t removed = 0;
    for (const std::string& e : Events()) {
        if (e == flush) flushed = true;
        if (e.rfind("unlink ", 0) == 0) {
            EXPECT_TRUE(flushed) << e << " before the target's flush";
            ++removed;
        }
    }
    EXPECT_EQ(removed, 1u);
}

// A write that fails inside a batch stops at the fragment it was in: the fragments before it,
// whole in the target, go; it and every one after it stay, and the box is the write error's.
TEST_F(BatchedMergeTest, AWriteThatFailsInsideABatchKeepsTheFragmentItWasIn) {
    const std::vector<std::string> set = SmallSet(30);
    MakeSet(set, 1, false);
    // Fragments 1 to 4 fit, fragment 5 does not.
    const std::size_t fits = Whole(set, 0, 4).size() + 1000;
    FileSizeLimit limit(fits);
    window.AnswerWith({Answer::No});
    Merge(true, false);
    limit.Lift();
    EXPECT_THAT(window.Texts(), ElementsAre("   Error saving data to target file: \t\n   File too "
                                            "large \t\n   Do you want to try again?"));
    EXPECT_TRUE(SameBytes(ReadFile(target), Whole(set, 0, 5).substr(0, fits)));
    EXPECT_FALSE(fs::exists(frag / "big.zip.4"));
    EXPECT_TRUE(fs::exists(frag / "big.zip.5"));
    EXPECT_FALSE(Completed());
}

// With checksums and the remove option a fragment goes only once it has passed its SHA-256 as
// well as its pair: a manifest line that differs keeps that fragment and every one after it,
// and a manifest that cannot be read keeps them all.
TEST_F(MergeFromFolderTest, RemovalWaitsForEachFragmentsSha256) {
    struct Case {
        std::string name;
        std::function<void(const fs::path& manifest)> damage;
        int keptFrom; // the first fragment kept; 1 keeps every one
        std::string firstBox;
    };
    const auto changeLine = [](int line) {
        return [line](const fs::path& manifest) {
            std::string text = ReadFile(manifest);
            std::size_t at = 0;
            for (int i = 1; i < line; ++i)
                at = text.find('\n', at) + 1;
            text[at] = text[at] == '0' ? '1' : '0';
            WriteFile(manifest, text);
        };
    };
    const std::vector<Case> cases = {
        {"line of fragment 5 differs", changeLine(5), 5,
         "   Fragment No 5 does not match its SHA-256 in the manifest: \t\n   it and every "
         "fragment after it were kept. \t"},
        {"line of fragment 1 differs", changeLine(1), 1,
         "   Fragment No 1 does not match its SHA-256 in the manifest: \t\n   it and every "
         "fragment after it were kept. \t"},
        {"garbled line", [](const fs::path& m) { WriteFile(m, ReadFile(m) + "no line\n"); }, 1, ""},
        {"folder in its place",
         [](const fs::path& m) {
             fs::remove(m);
             fs::create_directory(m);
         },
         1, ""},
    };
    const fs::path source = dir / "big.zip";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(frag);
        fs::create_directory(frag);
        fs::remove(target);
        const std::string bytes = PatternBytes(12 * 1024 + 100, 11); // 13 fragments, width 2
        WriteFile(source, bytes);
        description.kind = Direction::Split;
        Run(SplitToFolder, source, frag, 1024, false, true);
        c.damage(frag / "big.zip.sha256");
        window.AnswerWith({Answer::Ok, Answer::Ok, Answer::Ok});
        const std::size_t before = window.Boxes().size();
        Merge(true, true);
        const auto boxes = window.Boxes();
        ASSERT_GT(boxes.size(), before);
        if (!c.firstBox.empty()) {
            EXPECT_EQ(boxes[before].text, c.firstBox);
        }
        for (int i = 1; i <= 13; ++i)
            EXPECT_EQ(fs::exists(frag / FragmentFileName("big.zip", i, 2)), i >= c.keptFrom) << i;
        EXPECT_TRUE(SameBytes(ReadFile(target), bytes));
        EXPECT_TRUE(GaveUpOnError());
    }
}

} // namespace
} // namespace ravelin::test
