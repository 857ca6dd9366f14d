// SPDX-License-Identifier: GPL-3.0-or-later
// The merge from disks on real disks swapped in one drive at each insert-disk prompt, as a
// user swaps floppies.
#include "core/job/message_style.h"
#include "core/merge/merge_from_disks.h"
#include "core/split/split_to_disks.h"
#include "tests/support/box_texts.h"
#include "tests/support/disk_job.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/fragment_name.h"
#include "tests/support/reference_sums.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string Number(std::uint64_t n) {
    return std::to_string(n);
}

std::string CantOpen(int n) {
    return "   Can't open the file fragment No " + Number(n) +
           ": \t\n   No such file or directory \t";
}

class DiskMergeTest : public DiskJobTest {
  protected:
    void SetUp() override {
        DiskJobTest::SetUp();
        if (IsSkipped()) return;
        fs::create_directory(dir / "restored");
        target = dir / "restored" / "big.zip";
        window.onBox = [](const RecordedBox&) { return Answer::Ok; };
    }

    // Fragment n of `bytes`, each `size` long, goes onto disk n; the checksum file of all of
    // them onto disk `talOn` (0 for none).
    void LayOut(const std::string& bytes, std::size_t size, int talOn) {
        fragments.clear();
        for (std::size_t at = 0; at < bytes.size(); at += size)
            fragments.push_back(bytes.substr(at, size));
        AddDisks(static_cast<int>(fragments.size()) + 1);
        for (std::size_t n = 1; n <= fragments.size(); ++n)
            WriteFile(OnDisk(static_cast<int>(n), FragmentFileName("big.zip", n)),
                      fragments[n - 1]);
        if (talOn != 0) WriteFile(OnDisk(talOn, "big.zip.tal"), ReferenceChecksumFile(fragments));
    }

    void Merge(bool remove = false, bool checksums = true) {
        Run(MergeFromDisks, target, Folder(), 0, remove, checksums);
    }

    std::string Joined(std::size_t count) const {
        std::string joined;
        for (std::size_t n = 0; n < count; ++n)
            joined += fragments[n];
        return joined;
    }

    fs::path target;
    std::vector<std::string> fragments;
};

// The whole way: 5 MB split over 1,440 KB disks, then merged back from the same disks, one
// after the other, and checked against the checksum file on the last disk. Shown whole by the
// manifest there, the file takes back the time the source had.
TEST_F(DiskMergeTest, TheSplitDisksMergeBackIntoTheSourceAndCheckOut) {
    const std::string original = PatternBytes(5 * 1024 * 1024, 11);
    WriteFile(dir / "big.zip", original);
    const timespec cut{978307200, 250};
    const timespec times[2] = {cut, cut};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "big.zip").c_str(), times, 0), 0);
    AddDisks(4);
    PlanPrompts({{1}, {2}, {3}, {4}});
    window.onBox = [](const RecordedBox&) { return Answer::Yes; }; // tmpfs is not removable
    Run(SplitToDisks, dir / "big.zip", Folder(), 0, true, true);
    ASSERT_TRUE(Completed());
    ASSERT_THAT(FilesOn(4), ElementsAre("big.zip.4", "big.zip.sha256", "big.zip.tal"));
    std::vector<std::uint64_t> sizes;
    for (int n = 1; n <= 4; ++n)
        sizes.push_back(fs::file_size(OnDisk(n, FragmentFileName("big.zip", n))));

    window.Reset();
    window.onBox = [](const RecordedBox&) { return Answer::Ok; };
    drive->Eject();
    PlanPrompts({{1}, {2}, {3}, {4}, {0, 2}, {0, 1}});
    Merge(true, true);

    EXPECT_TRUE(SameBytes(ReadFile(target), original));
    struct stat joined {};
    ASSERT_EQ(::stat(target.c_str(), &joined), 0);
    EXPECT_EQ(joined.st_mtim.tv_sec, cut.tv_sec);
    EXPECT_EQ(joined.st_mtim.tv_nsec, cut.tv_nsec);
    ASSERT_EQ(window.Boxes().size(), 1u);
    EXPECT_EQ(window.Boxes()[0].text, ChecksumsAndSha256Equal);
    EXPECT_EQ(window.Boxes()[0].caption, "Check result");
    EXPECT_EQ(window.Boxes()[0].style, BoxStyle::Ok | BoxStyle::InformationIcon);
    // A fragment goes only once its checks pass, and its disk leaves the drive before the
    // next is read: only the last disk's, beside the checksum file, could be checked.
    for (int n = 1; n <= 3; ++n)
        EXPECT_THAT(FilesOn(n), ElementsAre(FragmentFileName("big.zip", n))) << "disk " << n;
    EXPECT_THAT(FilesOn(4), ElementsAre("big.zip.sha256", "big.zip.tal"));

    const auto prompts = window.Prompts();
    ASSERT_EQ(prompts.size(), 6u);
    std::uint64_t appended = 0;
    for (int n = 0; n <= 4; ++n) {
        SCOPED_TRACE("insert-disk prompt " + Number(n));
        EXPECT_EQ(prompts[n].kind, PromptKind::InsertDisk);
        EXPECT_EQ(prompts[n].line1, n == 0 ? "Now we are starting to restore the source file."
                                           : "Fragment number  " + Number(n) +
                                                 "  was added to the file we are restoring.");
        EXPECT_EQ(prompts[n].line2,
                  "Insert the disk with fragment  No " + Number(n + 1) + "  and press Continue,");
        EXPECT_EQ(prompts[n].line3, "Total processed:  " + Number(appended / 1024) + " KB");
        EXPECT_EQ(prompts[n].name, Folder() + FragmentFileName("big.zip", n + 1));
        if (n < 4) appended += sizes[n];
    }
    EXPECT_EQ(prompts[5].kind, PromptKind::LoadChecksums);
    EXPECT_EQ(prompts[5].name, Folder() + "big.zip.tal");
    EXPECT_TRUE(Completed());
    EXPECT_FALSE(Runner().Running());
    EXPECT_EQ(window.Unexpected(), 0);
}

// With the remove option a fragment leaves its disk as the folder merge removes one: only
// the file it was read from, unchanged since, and with checksums only once its pair matches
// the checksum file on its disk; the first that fails keeps every one after it.
TEST_F(DiskMergeTest, AFragmentLeavesItsDiskOnlyUnchangedAndOnceItsChecksumPasses) {
    struct Case {
        const char* what;
        bool checksums;
        std::vector<bool> stays; // by disk
    } cases[] = {
        {"fragment 2 rewritten in place while read, its size and mtime kept",
         false,
         {false, true, false}},
        {"fragment 2 damaged, a checksum file on every disk", true, {false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window.Reset();
        window.onBox = [](const RecordedBox&) { return Answer::Ok; };
        fs::remove(target);
        drive->Eject();
        LayOut(PatternBytes(3 * 50'000, 9), 50'000, 3);
        bool rewritten = false;
        if (c.checksums) {
            for (int n = 1; n <= 2; ++n)
                fs::copy_file(OnDisk(3, "big.zip.tal"), OnDisk(n, "big.zip.tal"));
            std::string damaged = fragments[1];
            damaged[777] ^= 0x20;
            WriteFile(OnDisk(2, "big.zip.2"), damaged);
        } else {
            // Fragment 2 is read whole in one block: it changes once the target holds it.
            window.onProgress = [&] {
                if (rewritten || window.Prompts().size() != 2) return;
                rewritten = true;
                RewriteKeepingSizeAndTime(OnDisk(2, "big.zip.2"));
            };
        }
        std::vector<Step> steps = {{1}, {2}, {3}, {0, 2}};
        if (c.checksums) steps.push_back({3, 1});
        PlanPrompts(steps);
        Merge(true, c.checksums);
        window.onProgress = nullptr;
        EXPECT_EQ(rewritten, !c.checksums);
        for (int n = 1; n <= 3; ++n)
            EXPECT_EQ(fs::exists(OnDisk(n, FragmentFileName("big.zip", n))), c.stays[n - 1])
                << "disk " << n;
        if (c.checksums) {
            ASSERT_FALSE(window.Texts().empty());
            EXPECT_EQ(window.Texts()[0],
                      "   Ravelin found CRC error for fragments \t\n   No  2 \t");
        }
    }
}

// --resume with no unfinished merge of the target recorded says there is nothing to resume,
// and merges from the first disk.
TEST_F(DiskMergeTest, ResumeWithNothingRecordedSaysSoAndStartsOver) {
    LayOut(PatternBytes(50'000, 3), 50'000, 1);
    description.resume = true;
    PlanPrompts({{1}, {0, 2}, {0, 1}});
    Merge();
    description.resume = false;
    EXPECT_THAT(window.Texts(),
                ElementsAre("   There is nothing to resume: no unfinished job of " +
                                target.string() +
                                " was recorded. \t\n   The job starts from the beginning. \t",
                            ChecksumsEqual));
    EXPECT_TRUE(SameBytes(ReadFile(target), fragments[0]));
    EXPECT_TRUE(Completed());
}

// The wrong disk, then a wrong name: each time the open error, then the prompt again with
// the name that failed and the same numbers, until the user gets it right.
TEST_F(DiskMergeTest, AWrongDiskOrNameBringsThePromptBackWithThatName) {
    LayOut(PatternBytes(900'000, 5), 300'000, 3);
    const std::string wrong = Folder() + "big.zip.7";
    PlanPrompts({{2},                            // the wrong disk for fragment 1
                 {1},                            // the right one
                 {2, 1, wrong},                  // a name typed wrong
                 {0, 1, Folder() + "big.zip.2"}, // corrected
                 {3},
                 {0, 2},
                 {0, 1}});
    Merge();

    EXPECT_THAT(window.Texts(), ElementsAre(CantOpen(1), CantOpen(2), ChecksumsEqual));
    EXPECT_EQ(window.Boxes()[0].caption, ErrorBoxCaption);
    EXPECT_EQ(window.Boxes()[0].style, BoxStyle::Ok | BoxStyle::StopIcon);
    const auto prompts = window.Prompts();
    ASSERT_EQ(prompts.size(), 7u);
    EXPECT_EQ(prompts[1].name, Folder() + "big.zip.1");
    EXPECT_EQ(prompts[1].line1, prompts[0].line1);
    EXPECT_EQ(prompts[1].line2, prompts[0].line2);
    EXPECT_EQ(prompts[3].name, wrong);
    EXPECT_EQ(prompts[3].line1, prompts[2].line1);
    EXPECT_EQ(prompts[3].line3, prompts[2].line3);
    EXPECT_TRUE(SameBytes(ReadFile(target), Joined(3)));
}

// A fragment may come from anywhere the user names: here fragment 2 was copied off its disk
// into a folder of the hard disk.
TEST_F(DiskMergeTest, ANameChangedToAnotherFolderIsAppendedAsTheNextFragment) {
    LayOut(PatternBytes(200'000, 6), 100'000, 0);
    fs::create_directory(dir / "elsewhere");
    WriteFile(dir / "elsewhere" / "copy of two", fragments[1]);
    fs::remove(OnDisk(2, "big.zip.2"));
    PlanPrompts({{1}, {0, 1, (dir / "elsewhere" / "copy of two").string()}, {0, 2}});
    Merge(false, false);
    EXPECT_TRUE(window.Boxes().empty());
    EXPECT_TRUE(SameBytes(ReadFile(target), Joined(2)));
    ASSERT_EQ(window.Prompts().size(), 3u);
    EXPECT_EQ(window.Prompts()[2].name, Folder() + "big.zip.3"); // proposed again by number
    EXPECT_EQ(window.Prompts()[2].line1,
              "Fragment number  2  was added to the file we are restoring.");
}

TEST_F(DiskMergeTest, ReadyEndsTheSeriesWhereverItComes) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::size_t appended; // fragments in the target; -1 for no target at all
        std::vector<std::string> texts;
    } cases[] = {
        {"at the very first prompt", {{1, 2}}, std::size_t(-1), {}},
        {"after one fragment of one", {{1}, {0, 2}, {0, 1}}, 1, {ChecksumsEqual}},
        {"after three fragments of five", {{1}, {2}, {3}, {0, 2}, {5, 1}}, 3, {CountsDiffer}},
    };
    LayOut(PatternBytes(5 * 50'000, 8), 50'000, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window.Reset();
        window.onBox = [](const RecordedBox&) { return Answer::Ok; };
        fs::remove(target);
        drive->Eject();
        // A set of one fragment has its own checksum file.
        if (c.appended == 1)
            WriteFile(OnDisk(1, "big.zip.tal"), ReferenceChecksumFile({fragments[0]}));
        PlanPrompts(c.steps);
        Merge();
        fs::remove(OnDisk(1, "big.zip.tal"));
        EXPECT_EQ(window.Texts(), c.texts);
        EXPECT_EQ(window.Prompts().size(), c.steps.size());
        if (c.appended == std::size_t(-1)) {
            EXPECT_FALSE(fs::exists(target));
        } else {
            EXPECT_TRUE(SameBytes(ReadFile(target), Joined(c.appended)));
        }
        if (!c.texts.empty() && c.texts[0] == CountsDiffer) {
            EXPECT_EQ(window.Boxes()[0].caption, "WARNING!");
            EXPECT_EQ(window.Boxes()[0].style, BoxStyle::Ok | BoxStyle::StopIcon);
        }
        EXPECT_EQ(window.Unexpected(), 0);
    }
}

// The checksum file is read from whatever the user names, after as many failed reads as it
// takes, or not at all; a damaged fragment is named in the warning.
TEST_F(DiskMergeTest, TheChecksumFileIsAskedForUntilItReadsOrTheUserDoesWithout) {
    struct Case {
        const char* what;
        std::vector<Step> checksumSteps; // after Ready
        bool damageFragmentTwo;
        std::vector<std::string> texts;
    } cases[] = {
        {"found on another disk after a failed read",
         {{0, 1}, {3, 1}},
         false,
         {NoChecksumFile, ChecksumsEqual}},
        {"Cancel after a failed read", {{0, 1}, {0, 2}}, false, {NoChecksumFile}},
        {"a damaged fragment",
         {{3, 1}},
         true,
         {"   Ravelin found CRC error for fragments \t\n   No  2 \t"}},
    };
    LayOut(PatternBytes(2 * 70'000, 4), 70'000, 3); // the checksum file is on a disk of its own
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window.Reset();
        window.onBox = [](const RecordedBox&) { return Answer::Ok; };
        fs::remove(target);
        drive->Eject();
        if (c.damageFragmentTwo) {
            std::string damaged = fragments[1];
            damaged[12'345] ^= 0x20;
            WriteFile(OnDisk(2, "big.zip.2"), damaged);
        }
        std::vector<Step> steps = {{1}, {2}, {0, 2}};
        steps.insert(steps.end(), c.checksumSteps.begin(), c.checksumSteps.end());
        PlanPrompts(steps);
        Merge();
        EXPECT_EQ(window.Texts(), c.texts);
        const auto prompts = window.Prompts();
        ASSERT_EQ(prompts.size(), steps.size());
        for (std::size_t i = 3; i < prompts.size(); ++i) {
            EXPECT_EQ(prompts[i].kind, PromptKind::LoadChecksums);
            EXPECT_EQ(prompts[i].name, Folder() + "big.zip.tal"); // the name tried last
        }
        EXPECT_EQ(ReadFile(target).size(), 140'000u);
        EXPECT_TRUE(Completed());
        if (c.damageFragmentTwo) WriteFile(OnDisk(2, "big.zip.2"), fragments[1]);
    }
}

// A Stop confirmed while the last block of a fragment was written ends the job before the
// next disk is asked for; what was appended stays.
TEST_F(DiskMergeTest, AStopWhileAFragmentIsCopiedEndsTheJobBeforeTheNextPrompt) {
    LayOut(PatternBytes(2 * 200'000, 2), 200'000, 0);
    PlanPrompts({{1}, {2}});
    window.onProgress = [&] {
        if (window.Status().find("fragment  read: 195 KB") != std::string::npos)
            Control().cancelRequested = true;
    };
    Merge(false, true);
    EXPECT_EQ(window.Prompts().size(), 1u);
    EXPECT_TRUE(window.Boxes().empty());
    EXPECT_TRUE(SameBytes(ReadFile(target), fragments[0]));
    EXPECT_FALSE(Control().cancelRequested);
    EXPECT_FALSE(Completed());
    EXPECT_EQ(window.Finished(), 1);
}

// A merge from disks cut off keeps its record in the user's state folder. Taken up, it proves
// what the target holds by the record (its SHA-256 per fragment, with checksums), asks for
// the disk of the next fragment, and ends with the file that was split; without checksums it
// says how many fragments it kept unchecked.
TEST_F(DiskMergeTest, AResumedMergeAsksForTheDiskOfTheNextFragment) {
    struct Case {
        const char* what;
        bool checksums;
        bool remove;
        bool asked; // without --resume: the question about the interrupted merge, then Resume
    } cases[] = {
        {"plain", false, false, true},
        {"with checksums", true, false, false},
        {"plain, fragments removed", false, true, false},
        {"with checksums, fragments removed", true, true, true},
    };
    const std::string original = PatternBytes(5 * 1024 * 1024, 13);
    AddDisks(4);
    const std::uint64_t capacity = drive->Capacity(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EmptyDisks(4);
        fs::remove(target);
        fs::remove_all(Records());
        window.Reset();
        description.resume = false;
        WriteFile(dir / "big.zip", original);
        PlanPrompts({{1}, {2}, {3}, {4}});
        window.onBox = [](const RecordedBox&) { return Answer::Yes; }; // tmpfs is not removable
        Run(SplitToDisks, dir / "big.zip", Folder(), 0, true, true);
        ASSERT_TRUE(Completed());

        // Stopped while fragment 3 is read: the target holds 1 and 2, and a part of 3.
        window.Reset();
        window.onBox = [](const RecordedBox&) { return Answer::Ok; };
        drive->Eject();
        PlanPrompts({{1}, {2}, {3}});
        window.onProgress = [&] {
            if (window.Prompts().size() == 3) Control().cancelRequested = true;
        };
        Merge(c.remove, c.checksums);
        window.onProgress = nullptr;
        ASSERT_FALSE(Completed());
        ASSERT_GE(fs::file_size(target), 2 * capacity);
        EXPECT_TRUE(Outcome().resumable) << Outcome().summary;
        // With checksums, no disk but the last holds what a fragment is checked by.
        const bool removed = c.remove && !c.checksums;
        EXPECT_EQ(FilesOn(1).empty(), removed);

        window.Reset();
        drive->Eject();
        description.resume = !c.asked;
        PlanPrompts(c.checksums ? std::vector<Step>{{3}, {4}, {0, 2}, {0, 1}}
                                : std::vector<Step>{{3}, {4}, {0, 2}});
        const std::string question = "   The target file " + target.string() +
                                     " holds fragments 1 to 2 \t\n   of a merge that did not "
                                     "finish: replace it, or resume the merge? \t";
        window.onBox = [&](const RecordedBox& box) {
            return box.text == question ? Answer::Resume : Answer::Ok;
        };
        Merge(c.remove, c.checksums);

        EXPECT_TRUE(SameBytes(ReadFile(target), original));
        const auto prompts = window.Prompts();
        ASSERT_GE(prompts.size(), 3u);
        EXPECT_EQ(prompts[0].line2, "Insert the disk with fragment  No 3  and press Continue,");
        EXPECT_EQ(prompts[0].line3, "Total processed:  " + Number(2 * capacity / 1024) + " KB");
        std::vector<std::string> texts;
        if (c.asked) texts.push_back(question);
        if (!c.checksums)
            texts.push_back("   2 fragments that the target holds were kept unchecked: \t\n"
                            "   their disks are out of the drive, and the merge had no "
                            "checksums for them. \t");
        else
            texts.push_back(ChecksumsAndSha256Equal);
        EXPECT_EQ(window.Texts(), texts);
        EXPECT_TRUE(Completed());
        // The kept part unchecked is an error (status 1 in ravelin-cli).
        EXPECT_EQ(GaveUpOnError(), !c.checksums);
        EXPECT_TRUE(fs::is_empty(Records()));
        for (int n = 1; n <= 3; ++n)
            EXPECT_EQ(FilesOn(n).empty(), removed) << "disk " << n;
        EXPECT_EQ(window.Unexpected(), 0);
    }
}

} // namespace
} // namespace ravelin::test

namespace ravelin::test {
namespace {

// A set on disks checked without joining it: disk by disk as the merge asks for them, then
// the checksum file and the manifest on the last disk. Nothing is written anywhere.
TEST_F(DiskMergeTest, VerifyReadsEveryDiskAndTellsEachFaultByFragment) {
    const std::string original = PatternBytes(5 * 1024 * 1024, 13);
    WriteFile(dir / "big.zip", original);
    AddDisks(4);
    PlanPrompts({{1}, {2}, {3}, {4}});
    window.onBox = [](const RecordedBox&) { return Answer::Yes; }; // tmpfs is not removable
    Run(SplitToDisks, dir / "big.zip", Folder(), 0, false, true);
    ASSERT_TRUE(Completed());

    struct Case {
        const char* name;
        std::function<void()> damage;
        std::vector<Step> steps;
        std::string caption, text;
    } cases[] = {
        {"intact",
         [] {},
         {{1}, {2}, {3}, {4}, {0, 2}, {0, 1}},
         "Check result",
         "   All 4 fragments are present and intact. \t"},
        {"a flipped bit on disk 2, disk 4 not put in",
         [&] {
             const fs::path second = OnDisk(2, "big.zip.2");
             std::string bytes = ReadFile(second);
             bytes[70000] ^= 1;
             WriteFile(second, bytes);
         },
         {{1}, {2}, {3}, {0, 2}, {4, 1}},
         "WARNING!",
         "   Ravelin found faults in the set of fragments: \t\n   No  2: checksum pair differs, "
         "SHA-256 differs \t\n   No  4: missing \t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.damage();
        std::vector<std::vector<std::string>> before;
        for (int n = 1; n <= 4; ++n)
            before.push_back(FilesOn(n));
        window.Reset();
        window.onBox = [](const RecordedBox&) { return Answer::Ok; };
        drive->Eject();
        PlanPrompts(c.steps);
        description.kind = Direction::Verify;
        Run(VerifyFromDisks, target, Folder(), 0, false, true);

        ASSERT_EQ(window.Boxes().size(), 1u);
        EXPECT_EQ(window.Boxes()[0].caption, c.caption);
        EXPECT_EQ(window.Boxes()[0].text, c.text);
        EXPECT_EQ(GaveUpOnError(), c.caption == "WARNING!");
        EXPECT_TRUE(Completed());
        EXPECT_FALSE(fs::exists(target));
        for (int n = 1; n <= 4; ++n)
            EXPECT_EQ(FilesOn(n), before[n - 1]) << "disk " << n;
        const auto prompts = window.Prompts();
        ASSERT_EQ(prompts.size(), c.steps.size());
        EXPECT_EQ(prompts.back().kind, PromptKind::LoadChecksums);
        EXPECT_EQ(window.Unexpected(), 0);
    }
}

} // namespace
} // namespace ravelin::test
