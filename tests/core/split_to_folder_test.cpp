// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/checksum/checksum_file.h"
#include "core/checksum/fragment_sum.h"
#include "core/files/durable_group.h"
#include "core/files/file_kind.h"
#include "core/files/fragment_names.h"
#include "core/files/set_lock.h"
#include "core/job/message_style.h"
#include "core/job/start_directory.h"
#include "core/merge/merge_from_folder.h"
#include "core/split/split_to_folder.h"
#include "tests/support/box_texts.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/job_fixture.h"
#include "tests/support/reference_sums.h"
#include "tests/support/system_call_faults.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

class SplitToFolderTest : public JobFixture {
  protected:
    fs::path MakeSource(std::size_t size, const std::string& name = "big.zip") {
        const fs::path source = dir / name;
        WriteFile(source, PatternBytes(size));
        return source;
    }

    // The names in the fragment folder, sorted.
    std::vector<std::string> Names(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string Join(const fs::path& folder, const std::string& base, int count, int width) {
        std::string joined;
        for (int i = 1; i <= count; ++i) {
            std::string n = std::to_string(i);
            n.insert(0, width > static_cast<int>(n.size()) ? width - n.size() : 0, '0');
            joined += ReadFile(folder / (base + "." + n));
        }
        return joined;
    }
};

// No job enters its fragment folder: the process's working folder is the same while a split
// and a merge run as before them, so that neither holds the folder (or a disk under it) busy.
TEST_F(SplitToFolderTest, JobsLeaveTheWorkingFolderAlone) {
    const fs::path elsewhere = dir / "elsewhere";
    fs::create_directory(elsewhere);
    fs::current_path(elsewhere);
    const fs::path source = MakeSource(300'000);
    const std::string original = ReadFile(source);
    std::vector<fs::path> seen;
    window.onProgress = [&] { seen.push_back(fs::current_path()); };
    Run(SplitToFolder, source, dir / "frag", 64 * 1024, false, true);
    ASSERT_TRUE(Completed());
    const std::size_t duringSplit = seen.size();
    EXPECT_GT(duringSplit, 0u);

    fs::remove(source);
    description.kind = Direction::Merge;
    window.AnswerWith({Answer::Ok}); // the checksum verdict
    Run(MergeFromFolder, source, dir / "frag", 0, true, true);
    ASSERT_TRUE(Completed());
    EXPECT_GT(seen.size(), duringSplit);
    EXPECT_EQ(ReadFile(source), original);
    EXPECT_EQ(Outcome().removedFragments, 5u);
    for (const fs::path& during : seen)
        ASSERT_EQ(during, elsewhere);
    EXPECT_EQ(fs::current_path(), elsewhere);
    EXPECT_EQ(window.Unexpected(), 0);
}

TEST_F(SplitToFolderTest, WorkedExampleGivesTenFragmentsAndTheChecksumFile) {
    const fs::path source = MakeSource(1'000'000);
    const std::string original = ReadFile(source);
    Run(SplitToFolder, source, dir / "frag", 100 * 1024, false, true);

    EXPECT_TRUE(window.Boxes().empty());
    EXPECT_TRUE(Completed());
    EXPECT_EQ(window.Finished(), 1);
    EXPECT_EQ(Outcome().fragments, 10u);
    EXPECT_EQ(Outcome().fragmentSize, 100u * 1024);
    EXPECT_EQ(Outcome().bytes, 1'000'000u);
    std::vector<std::string> expected;
    for (int i = 1; i <= 10; ++i)
        expected.push_back("big.zip." + std::string(i < 10 ? "0" : "") + std::to_string(i));
    expected.push_back("big.zip.sha256");
    expected.push_back("big.zip.tal");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(dir / "frag"), expected);
    for (int i = 1; i <= 9; ++i)
        EXPECT_EQ(fs::file_size(dir / "frag" / ("big.zip.0" + std::to_string(i))), 102'400u);
    EXPECT_EQ(fs::file_size(dir / "frag" / "big.zip.10"), 78'400u);
    EXPECT_EQ(Join(dir / "frag", "big.zip", 10, 2), original);

    // The checksum file byte for byte: magic, the pair of every fragment, the length.
    std::vector<std::string> fragments;
    for (int i = 0; i < 10; ++i)
        fragments.push_back(original.substr(i * 102'400, 102'400));
    const std::string tal = ReferenceChecksumFile(fragments);
    EXPECT_EQ(tal.size(), 93u);
    EXPECT_EQ(ReadFile(dir / "frag" / "big.zip.tal"), tal);
    EXPECT_FALSE(Runner().Running());
    EXPECT_EQ(window.Status(), "");
    EXPECT_EQ(window.Caption(), "Ravelin");
}

struct WidthCase {
    std::uint64_t fragments; // source size in fragment sizes
    std::uint64_t extra;     // bytes beyond that
    int count;
    int width;
};

class SplitWidthTest : public SplitToFolderTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(SplitWidthTest, NumbersAndSizesFollowTheSourceSize) {
    const WidthCase c = GetParam();
    const std::uint64_t fragment = 1024;
    const fs::path source = MakeSource(c.fragments * fragment + c.extra);
    Run(SplitToFolder, source, dir / "f", fragment);
    EXPECT_TRUE(window.Boxes().empty());
    EXPECT_EQ(Names(dir / "f").size(), static_cast<std::size_t>(c.count));
    EXPECT_EQ(Join(dir / "f", "big.zip", c.count, c.width), ReadFile(source));
    std::string last = std::to_string(c.count);
    last.insert(0, c.width - last.size(), '0');
    const std::uint64_t lastSize = c.extra ? c.extra : fragment;
    EXPECT_EQ(fs::file_size(dir / "f" / ("big.zip." + last)), lastSize);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SplitWidthTest,
                         ::testing::Values(WidthCase{2, 0, 2, 1},     // no empty third one
                                           WidthCase{9, 0, 9, 2},     // 01 to 09
                                           WidthCase{9, 1, 10, 2},    // 01 to 10, last 1 byte
                                           WidthCase{99, 1, 100, 3},  // 001 to 100
                                           WidthCase{128, 0, 128, 3}, // a multiple of 65,536
                                           WidthCase{3, 777, 4, 1}));

TEST_F(SplitToFolderTest, FragmentBoundariesInsideBuffersAndLargeFragments) {
    // 100 KB and 320 KB fragments end inside blocks, and some of them cross from one block
    // into the next (larger ones are in the checksum test below).
    for (std::uint64_t kb : {100u, 320u}) {
        const fs::path source = MakeSource(1'234'567, "s" + std::to_string(kb));
        const fs::path folder = dir / ("k" + std::to_string(kb));
        Run(SplitToFolder, source, folder, kb * 1024);
        const int count = int((1'234'567 + kb * 1024 - 1) / (kb * 1024));
        EXPECT_EQ(Join(folder, source.filename().string(), count,
                       DigitCount(1'234'567 / (kb * 1024) + 1)),
                  ReadFile(source));
    }
}

// Whatever the fragment size, the chunks that fall into a fragment fold into the pair of the
// whole fragment: the checksum file is byte for byte the one made from the fragments by the
// pair's definition. Sizes below, at and beyond the block, some ending inside a block, some
// crossing one or several; the source ends with a part of a fragment and of a block.
TEST_F(SplitToFolderTest, ChecksumFileIsTheReferenceOneForEveryFragmentSize) {
    const std::uint64_t size = 3 * SplitBlockSize + 555'555;
    const fs::path source = MakeSource(size);
    const std::string original = ReadFile(source);
    for (std::uint64_t kb :
         {1u, 3u, 4u, 63u, 64u, 100u, 255u, 256u, 257u, 1023u, 1024u, 1025u, 1500u, 2048u, 3333u}) {
        SCOPED_TRACE(kb);
        const fs::path folder = dir / ("k" + std::to_string(kb));
        Run(SplitToFolder, source, folder, kb * 1024, false, true);
        ASSERT_TRUE(window.Boxes().empty());
        const std::uint64_t count = (size + kb * 1024 - 1) / (kb * 1024);
        std::vector<std::string> fragments;
        for (std::uint64_t i = 0; i < count; ++i)
            fragments.push_back(original.substr(i * kb * 1024, kb * 1024));
        const int width = DigitCount(size / (kb * 1024) + 1);
        EXPECT_TRUE(SameBytes(Join(folder, "big.zip", static_cast<int>(count), width), original));
        EXPECT_TRUE(SameBytes(ReadFile(folder / "big.zip.tal"), ReferenceChecksumFile(fragments)));
    }
}

TEST_F(SplitToFolderTest, NothingToDoWhenTheSourceIsNotLargerThanAFragment) {
    for (std::size_t size : {1024u, 1000u}) {
        const fs::path source = MakeSource(size, "small" + std::to_string(size));
        window.AnswerWith({Answer::Ok});
        Run(SplitToFolder, source, dir / "out", 1024, true, true);
        EXPECT_EQ(window.Texts().back(),
                  "   Nothing to do: \t\n   The size of the source file is less or equal \t\n   "
                  "the size of file fragments.");
        EXPECT_TRUE(fs::is_empty(dir / "out"));
        EXPECT_TRUE(fs::exists(source));
        EXPECT_FALSE(Completed());
        EXPECT_TRUE(GaveUpOnError());
    }
}

TEST_F(SplitToFolderTest, PathChecksTellWhatIsWrong) {
    const fs::path source = MakeSource(5000);
    struct Case {
        std::string source, folder, text;
    } cases[] = {
        {source.string(), "", "    The name of the file fragments folder expected. \t"},
        {"", (dir / "f").string(), "    The name of the file to split/merge expected. \t"},
        {(dir / "con.txt").string(), (dir / "f").string(), DeviceRefusal},
        {source.string(), (dir / "missing" / "deeper").string(),
         "     Can't find the file fragments folder \t"},
        {(dir / "absent").string(), (dir / "g").string(),
         "   Error opening source file: \t\n   No "
         "such file or directory"},
    };
    for (const Case& c : cases) {
        window.AnswerWith({Answer::Ok});
        Run(SplitToFolder, c.source, c.folder, 1024);
        ASSERT_FALSE(window.Boxes().empty());
        EXPECT_EQ(window.Boxes().back().text, c.text);
        EXPECT_EQ(window.Boxes().back().caption, ErrorBoxCaption);
        EXPECT_EQ(window.Boxes().back().style, BoxStyle::Ok | BoxStyle::StopIcon);
        EXPECT_FALSE(Completed());
    }
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_TRUE(fs::is_empty(dir / "g")); // the folder was made one level deep, then nothing
    EXPECT_EQ(window.Unexpected(), 0);
}

TEST_F(SplitToFolderTest, RelativePathsResolveAgainstTheStartDirectory) {
    const fs::path source = MakeSource(3000);
    const std::string savedStart = StartDirectory;
    StartDirectory = dir.string();
    Run(SplitToFolder, "big.zip", "rel", 1024);
    StartDirectory = savedStart;
    EXPECT_TRUE(window.Boxes().empty());
    EXPECT_EQ(Join(dir / "rel", "big.zip", 3, 1), ReadFile(source));
}

// Files of an older set of the same name, wherever they stand in its numbering and whatever
// their width, with its checksum file and manifest, are one question before the first
// fragment: Cancel, the default, changes nothing; Replace removes them all first, so that none
// is joined into the new set and no stale checksum condemns it.
TEST_F(SplitToFolderTest, AnOlderSetInTheWayIsOneQuestionThatChangesNothingUnlessReplaced) {
    const fs::path source = MakeSource(3000);
    const std::string original = ReadFile(source);
    const std::vector<std::string> older = {"big.zip.1",  "big.zip.2",   "big.zip.9",
                                            "big.zip.07", "big.zip.tal", "big.zip.sha256"};
    for (const Answer answer : {Answer::Cancel, Answer::Replace}) {
        SCOPED_TRACE(answer);
        window.Reset();
        fs::remove_all(dir / "f");
        fs::create_directory(dir / "f");
        for (const std::string& name : older)
            WriteFile(dir / "f" / name, "old " + name);
        WriteFile(dir / "f" / "other.bin.1", "another set");
        window.AnswerWith({answer});
        Run(SplitToFolder, source, dir / "f", 1024, true, true);
        ASSERT_EQ(window.Boxes().size(), 1u);
        EXPECT_EQ(window.Boxes()[0].text,
                  "   6 files of the set big.zip already exist in " + (dir / "f").string() +
                      "/ (big.zip.07, big.zip.1, big.zip.2, …): \t\n   replace them? \t");
        EXPECT_EQ(window.Boxes()[0].caption, "Confirmation - Ravelin");
        EXPECT_EQ(window.Boxes()[0].style,
                  BoxStyle::ReplaceCancel | BoxStyle::QuestionIcon | BoxStyle::SecondButtonDefault);
        EXPECT_EQ(ReadFile(dir / "f" / "other.bin.1"), "another set");
        if (answer == Answer::Cancel) {
            for (const std::string& name : older)
                EXPECT_EQ(ReadFile(dir / "f" / name), "old " + name);
            EXPECT_EQ(Names(dir / "f").size(), older.size() + 1);
            EXPECT_EQ(ReadFile(source), original);
            EXPECT_FALSE(Completed());
        } else {
            EXPECT_THAT(Names(dir / "f"),
                        ElementsAre("big.zip.1", "big.zip.2", "big.zip.3", "big.zip.sha256",
                                    "big.zip.tal", "other.bin.1"));
            EXPECT_EQ(Join(dir / "f", "big.zip", 3, 1), original);
            EXPECT_FALSE(fs::exists(source));
            EXPECT_TRUE(Completed());
            EXPECT_FALSE(GaveUpOnError());
        }
    }
}

// An empty file at one of the new fragments' names is used as it is, with no question.
TEST_F(SplitToFolderTest, AnEmptyFileAtANewFragmentsNameIsUsedWithoutAQuestion) {
    const fs::path source = MakeSource(3000);
    fs::create_directory(dir / "f");
    WriteFile(dir / "f" / "big.zip.2", "");
    Run(SplitToFolder, source, dir / "f", 1024);
    EXPECT_TRUE(window.Boxes().empty());
    EXPECT_EQ(Join(dir / "f", "big.zip", 3, 1), ReadFile(source));
    EXPECT_TRUE(Completed());
}

TEST_F(SplitToFolderTest, ReadOnlySourceGivesReadOnlyFragmentsAndIsStillRemoved) {
    const fs::path source = MakeSource(2500);
    const std::string original = ReadFile(source);
    ::chmod(source.c_str(), 0444);
    Run(SplitToFolder, source, dir / "f", 1024, true, false);
    EXPECT_TRUE(window.Boxes().empty());
    EXPECT_FALSE(fs::exists(source));
    for (const char* n : {"big.zip.1", "big.zip.2", "big.zip.3"})
        EXPECT_EQ(ModeOf(dir / "f" / n), 0444u) << n;
    EXPECT_EQ(Join(dir / "f", "big.zip", 3, 1), original);
}

// The source goes only once every fragment and every name is on the disk: one flush of the
// file system and one of the folder, both before the removal, make them durable together; no
// flush of each fragment on its own. Fragments of a MiB or more start their write-back as each
// closes, smaller ones are left to the one flush.
TEST_F(SplitToFolderTest, SourceIsRemovedAfterOneFlushOfAllItsFragments) {
    for (const std::uint64_t size : {std::uint64_t{1024}, DurableGroup::EarlyWriteBackFrom}) {
        SCOPED_TRACE(size);
        FaultScope faults;
        fs::remove_all(dir / "f");
        const fs::path source = MakeSource(2 * size + size / 2);
        const std::string original = ReadFile(source);
        Faults().logging = true;
        Run(SplitToFolder, source, dir / "f", size, true, false);
        EXPECT_TRUE(window.Boxes().empty());
        const std::string f = (dir / "f").string();
        std::vector<std::string> events = Events();
        std::erase_if(events,
                      [](const std::string& e) { return e.rfind("copy_file_range", 0) == 0; });
        std::vector<std::string> expected;
        if (size >= DurableGroup::EarlyWriteBackFrom)
            for (int n = 1; n <= 3; ++n)
                expected.push_back("sync_file_range " + f + "/big.zip." + std::to_string(n));
        // The set's record goes before the one flush, which makes its removal durable too.
        for (const std::string& e : {"unlink " + f + "/big.zip.partial", "syncfs " + f,
                                     "fsync " + f, "unlink " + source.string()})
            expected.push_back(e);
        EXPECT_THAT(events, ::testing::ElementsAreArray(expected));
        EXPECT_EQ(Join(dir / "f", "big.zip", 3, 1), original);
    }
}

// With the remove option and checksums, the source goes only once the set is whole and
// durable: its checksum file and manifest are there, its unfinished-set record is gone, and
// one flush of the file system came after all of them.
TEST_F(SplitToFolderTest, TheSourceGoesOnlyAfterTheWholeSetIsOnTheDisk) {
    FaultScope faults;
    const fs::path source = MakeSource(5000);
    const std::string original = ReadFile(source);
    std::vector<std::string> atRemoval;
    {
        std::lock_guard lock(Faults().mutex);
        Faults().logging = true;
        Faults().onUnlink = [&](const std::string& path) {
            if (path == source.string()) atRemoval = Names(dir / "f");
            return 0;
        };
    }
    Run(SplitToFolder, source, dir / "f", 1024, true, true);
    EXPECT_TRUE(window.Boxes().empty());
    // The set's lock is the job's until it ends.
    EXPECT_THAT(atRemoval, ElementsAre(".big.zip.lock", "big.zip.1", "big.zip.2", "big.zip.3",
                                       "big.zip.4", "big.zip.5", "big.zip.sha256", "big.zip.tal"));
    EXPECT_THAT(Names(dir / "f"), ElementsAre("big.zip.1", "big.zip.2", "big.zip.3", "big.zip.4",
                                              "big.zip.5", "big.zip.sha256", "big.zip.tal"));
    std::vector<std::string> events = Events();
    std::erase_if(events, [](const std::string& e) { return e.rfind("copy_file_range", 0) == 0; });
    const std::string f = (dir / "f").string();
    EXPECT_THAT(events, ElementsAre("unlink " + f + "/big.zip.partial", "syncfs " + f, "fsync " + f,
                                    "unlink " + source.string()));
    EXPECT_EQ(Join(dir / "f", "big.zip", 5, 1), original);
    EXPECT_TRUE(Completed());
}

// A second job on a set that a job holds is refused before it writes anything; a set of
// another name in the same folder is not held up.
TEST_F(SplitToFolderTest, ASetThatAnotherJobHoldsIsRefusedAndOtherSetsAreNot) {
    const fs::path source = MakeSource(3000);
    fs::create_directory(dir / "f");
    const UniqueFd folder = OpenFolderForLookups((dir / "f").string());
    int error = 0;
    const std::optional<SetLock> held = SetLock::Take(folder.get(), "big.zip", error);
    ASSERT_TRUE(held) << ErrorText(error);
    window.AnswerWith({Answer::Ok});
    Run(SplitToFolder, source, dir / "f", 1024);
    EXPECT_THAT(window.Texts(), ElementsAre("   The set big.zip in " + (dir / "f").string() +
                                            "/ is in use by another job. \t"));
    EXPECT_THAT(Names(dir / "f"), ElementsAre(".big.zip.lock"));
    EXPECT_FALSE(Completed());

    window.Reset();
    fs::copy_file(source, dir / "other.zip");
    Run(SplitToFolder, dir / "other.zip", dir / "f", 1024);
    EXPECT_TRUE(window.Boxes().empty());
    EXPECT_TRUE(Completed());
}

// A source written to while a plain split reads it: the set matches neither version, so the
// split says so (status 1) and its record stays, so that the set reads as unfinished.
TEST_F(SplitToFolderTest, ASourceChangedDuringAPlainSplitIsToldAndTheSetStaysUnfinished) {
    FaultScope faults;
    const fs::path source = MakeSource(5 << 20);
    bool changed = false;
    {
        std::lock_guard lock(Faults().mutex);
        Faults().onRead = [&](int fd, std::uint64_t offset, std::size_t&, bool) {
            if (!changed && offset > 0 && PathOf(fd) == source.string()) {
                changed = true;
                std::ofstream(source, std::ios::app) << "more";
            }
            return 0;
        };
    }
    window.AnswerWith({Answer::Ok});
    Run(SplitToFolder, source, dir / "f", 1024);
    {
        std::lock_guard lock(Faults().mutex);
        Faults().onRead = nullptr;
    }
    ASSERT_TRUE(changed);
    EXPECT_THAT(window.Texts(),
                ElementsAre("    The file was changed or replaced while it was being split \t"));
    EXPECT_TRUE(fs::exists(dir / "f" / "big.zip.partial"));
    EXPECT_TRUE(GaveUpOnError());
}

// A fragment whose data may not have reached the disk keeps the source, and the user is told.
TEST_F(SplitToFolderTest, FailedFlushOfTheFragmentsKeepsTheSource) {
    for (const bool fileSystem : {true, false}) {
        FaultScope faults;
        const fs::path source = MakeSource(2500);
        fs::remove_all(dir / "f");
        (fileSystem ? Faults().onSyncfs : Faults().onFsync) = [](int) { return EIO; };
        window.AnswerWith({Answer::Ok});
        Run(SplitToFolder, source, dir / "f", 1024, true, false);
        EXPECT_THAT(window.Texts(), ElementsAre("    Can't remove the source file: \t\n    "
                                                "Input/output error \t"));
        window.Reset();
        EXPECT_TRUE(fs::exists(source));
        EXPECT_EQ(Join(dir / "f", "big.zip", 3, 1), ReadFile(source));
    }
}

// The checksum file or the manifest that cannot be saved keeps the source of a split that was
// to remove it, with its set whole beside it; and nothing half written takes the file's name.
TEST_F(SplitToFolderTest, AChecksumFileOrManifestNotSavedKeepsTheSource) {
    struct Case {
        const char* failing; // the name whose close fails
        std::string text;
        std::vector<std::string> names;
    };
    const std::vector<Case> cases = {
        {"big.zip.tal",
         "   Error saving the file of checksums: \t\n   Ошибка записи в файл \t",
         {"big.zip.1", "big.zip.2", "big.zip.3"}},
        {"big.zip.sha256.tmp",
         "   Error saving the SHA-256 manifest: \t\n   Input/output error \t",
         {"big.zip.1", "big.zip.2", "big.zip.3", "big.zip.tal"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        FaultScope faults;
        fs::remove_all(dir / "f");
        const fs::path source = MakeSource(2500);
        const std::string original = ReadFile(source);
        const std::string failing = (dir / "f" / c.failing).string();
        {
            std::lock_guard lock(Faults().mutex);
            Faults().onClose = [failing](const std::string& path) {
                return path == failing ? EIO : 0;
            };
        }
        window.AnswerWith({Answer::Ok});
        Run(SplitToFolder, source, dir / "f", 1024, true, true);
        EXPECT_THAT(window.Texts(), ElementsAre(c.text));
        window.Reset();
        EXPECT_EQ(ReadFile(source), original);
        EXPECT_THAT(Names(dir / "f"), ::testing::ElementsAreArray(c.names));
        EXPECT_EQ(Join(dir / "f", "big.zip", 3, 1), original);
        EXPECT_FALSE(Outcome().sourceRemoved);
    }
}

// A Stop acts within one block, with the kernel's large blocks and with the checksums' own.
TEST_F(SplitToFolderTest, StopAtAStopCheckKeepsWhatWasWritten) {
    for (const bool checksums : {false, true}) {
        SCOPED_TRACE(checksums);
        const std::size_t block = SplitBlockFor(checksums);
        fs::remove_all(dir / "f");
        window.Reset();
        const fs::path source = MakeSource(10 * block);
        int reports = 0;
        window.onProgress = [&] {
            if (++reports == 3) Control().cancelRequested = true; // as a confirmed Stop does
        };
        Run(SplitToFolder, source, dir / "f", 2 * block, true, checksums);
        window.onProgress = nullptr;
        EXPECT_TRUE(window.Boxes().empty());
        EXPECT_FALSE(Control().cancelRequested);
        EXPECT_FALSE(Completed());
        EXPECT_TRUE(fs::exists(source));
        EXPECT_FALSE(fs::exists(dir / "f" / "big.zip.tal"));
        // Stopped at the check right after the third block: fragment 2 holds one block.
        EXPECT_EQ(fs::file_size(dir / "f" / "big.zip.1"), 2 * block);
        EXPECT_EQ(fs::file_size(dir / "f" / "big.zip.2"), block);
        EXPECT_FALSE(fs::exists(dir / "f" / "big.zip.3"));
        EXPECT_EQ(window.Finished(), 1);
    }
}

// A write that stores part of a chunk, then fails: the file-size limit is the failing device.
TEST_F(SplitToFolderTest, FailedWriteIsRetriedWithOnlyTheRestOfTheChunk) {
    const fs::path source = MakeSource(300'000);
    FileSizeLimit limit(100'000); // inside the second block of fragment 1
    window.onBox = [&](const RecordedBox&) {
        limit.Lift();
        return Answer::Retry;
    };
    Run(SplitToFolder, source, dir / "f", 200 * 1024);
    window.onBox = nullptr;
    ASSERT_EQ(window.Boxes().size(), 1u);
    EXPECT_EQ(window.Boxes()[0].text, "    Error saving data to file fragment No 1: \t\n    File "
                                      "too large");
    EXPECT_EQ(window.Boxes()[0].style, BoxStyle::RetryCancel | BoxStyle::StopIcon);
    EXPECT_EQ(Join(dir / "f", "big.zip", 2, 1), ReadFile(source));
}

TEST_F(SplitToFolderTest, FailedWriteEndsTheJobOnCancel) {
    const fs::path source = MakeSource(300'000);
    FileSizeLimit limit(100'000);
    window.AnswerWith({Answer::Cancel});
    Run(SplitToFolder, source, dir / "f", 200 * 1024, true, true);
    limit.Lift();
    EXPECT_EQ(window.Boxes().size(), 1u);
    EXPECT_EQ(fs::file_size(dir / "f" / "big.zip.1"), 100'000u);
    EXPECT_TRUE(fs::exists(source));
    EXPECT_FALSE(fs::exists(dir / "f" / "big.zip.tal"));
    EXPECT_FALSE(Completed());
}

// A Stop confirmed while the write-error box is open wins over its Retry, as with every box:
// nothing more is written, not even the rest of the chunk.
TEST_F(SplitToFolderTest, StopConfirmedWhileTheWriteErrorBoxIsOpenEndsTheJob) {
    const fs::path source = MakeSource(300'000);
    FileSizeLimit limit(100'000);
    window.onBox = [&](const RecordedBox&) {
        limit.Lift();
        Control().cancelRequested = true; // as a Stop confirmed meanwhile does
        return Answer::Retry;
    };
    Run(SplitToFolder, source, dir / "f", 200 * 1024, true, true);
    window.onBox = nullptr;
    EXPECT_EQ(window.Boxes().size(), 1u);
    EXPECT_EQ(fs::file_size(dir / "f" / "big.zip.1"), 100'000u);
    EXPECT_FALSE(fs::exists(dir / "f" / "big.zip.2"));
    EXPECT_TRUE(fs::exists(source));
    EXPECT_FALSE(fs::exists(dir / "f" / "big.zip.tal"));
    EXPECT_FALSE(Completed());
    EXPECT_FALSE(Control().cancelRequested);
}

// A directory opens for reading but every read of it fails: a failed read must be reported,
// never taken as the end of the source.
TEST_F(SplitToFolderTest, FailedReadIsReportedAndRetriedUntilNo) {
    FaultScope faults;
    const fs::path source = dir / "big.bin";
    WriteFile(source, PatternBytes(300'000));
    FailReadsAt(source.string(), 0, EIO, 2);
    window.AnswerWith({Answer::Yes, Answer::No});
    Run(SplitToFolder, source, dir / "f", 1024 * 100);
    const std::string text =
        "   Error reading the source file: \t\n   Input/output error \t\n   Do "
        "you want to try again? \t";
    EXPECT_THAT(window.Texts(), ElementsAre(text, text));
    EXPECT_EQ(window.Boxes()[0].style, BoxStyle::YesNo | BoxStyle::StopIcon);
    // Fragment 1, made empty before the failed read, and the record of an unfinished set.
    EXPECT_THAT(Names(dir / "f"), ElementsAre("big.bin.1", "big.bin.partial"));
    EXPECT_EQ(fs::file_size(dir / "f" / "big.bin.1"), 0u);
    EXPECT_FALSE(Completed());
}

} // namespace
} // namespace ravelin::test

namespace ravelin::test {
namespace {

// Where the kernel will not copy between two file systems, the split goes on the plain way.
TEST_F(SplitToFolderTest, SourceOnAnotherFileSystemIsCopiedThePlainWay) {
    const fs::path shm = "/dev/shm";
    struct stat a {
    }, b{};
    if (::stat(shm.c_str(), &a) != 0 || ::stat(dir.c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    const fs::path source = shm / ("ravelin-" + dir.filename().string());
    WriteFile(source, PatternBytes(700'000));
    Run(SplitToFolder, source, dir / "f", 100 * 1024);
    const std::string original = ReadFile(source);
    fs::remove(source);
    EXPECT_TRUE(window.Boxes().empty());
    EXPECT_EQ(Join(dir / "f", source.filename().string(), 7, 1), original);
}

} // namespace
} // namespace ravelin::test

namespace ravelin::test {
namespace {

// The kernel copy of the split is never trusted over a plain read: a copy that stops short
// (some file systems answer 0 for files they cannot copy) must not end the source early, and
// a failing spot in the source is asked about as a read error.
TEST_F(SplitToFolderTest, KernelCopyThatStopsShortOrFailsFallsBackToReading) {
    FaultScope faults;
    const fs::path source = MakeSource(500'000);
    const std::string original = ReadFile(source);
    Faults().onRead = [](int, std::uint64_t offset, std::size_t& length, bool kernel) {
        if (kernel && offset >= 200'000) length = 0;
        return 0;
    };
    Run(SplitToFolder, source, dir / "short", 100 * 1024, true, false);
    EXPECT_TRUE(window.Boxes().empty());
    EXPECT_EQ(Join(dir / "short", "big.zip", 5, 1), original);
    EXPECT_FALSE(fs::exists(source)); // removed only once every byte was in a fragment

    WriteFile(source, original);
    Faults().onRead = nullptr;
    FailReadsAt(source.string(), 300'000, EIO);
    window.AnswerWith({Answer::Yes});
    Run(SplitToFolder, source, dir / "bad", 100 * 1024);
    EXPECT_THAT(window.Texts(), ElementsAre("   Error reading the source file: \t\n   "
                                            "Input/output error \t\n   Do you want to try again? "
                                            "\t"));
    EXPECT_EQ(Join(dir / "bad", "big.zip", 5, 1), original);
}

} // namespace
} // namespace ravelin::test
