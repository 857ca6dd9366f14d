// SPDX-License-Identifier: GPL-3.0-or-later
// The split across disks on real disks that fill up: 1,440 KB tmpfs disks, swapped in one
// drive at each change-disk prompt as a user swaps floppies.
#include "core/job/message_style.h"
#include "core/split/split_to_disks.h"
#include "core/split/split_to_folder.h"
#include "tests/support/deadline.h"
#include "tests/support/disk_job.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/fragment_name.h"
#include "tests/support/reference_sums.h"
#include "tests/support/test_user.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string Number(std::uint64_t n) {
    return std::to_string(n);
}

class DiskSplitTest : public DiskJobTest {
  protected:
    void Split(bool remove = true, bool checksums = true) {
        Run(SplitToDisks, source, Folder(), 0, remove, checksums);
    }

    // Disk n into the drive at the first-disk prompt, disk n + 1 at the change-disk prompt
    // after disk n.
    void InsertInTurn(int disks) {
        std::vector<Step> steps;
        for (int n = 1; n <= disks; ++n)
            steps.push_back({n});
        PlanPrompts(steps);
    }

    std::string Fragment(int disk, int n) {
        return ReadFile(OnDisk(disk, FragmentFileName("big.zip", n)));
    }
};

// The whole job: 5 MB over 1,440 KB disks, every disk but the last filled to under 512
// bytes of free space, the checksum file on the last one.
TEST_F(DiskSplitTest, FiveMegabytesSpreadOverDisksThatEachFillUp) {
    MakeSource(5 * 1024 * 1024);
    AddDisks(1);
    const std::uint64_t capacity = drive->Capacity(1);
    const int count = static_cast<int>((original.size() + capacity - 1) / capacity);
    ASSERT_EQ(count, 4) << "a 1,440 KB tmpfs disk holds " << capacity << " bytes";
    AddDisks(count - 1);
    InsertInTurn(count);
    AnswerBoxes();
    Split();

    std::vector<std::string> fragments;
    std::string joined;
    for (int n = 1; n <= count; ++n) {
        SCOPED_TRACE("disk " + Number(n));
        const std::vector<std::string> expected =
            n < count ? std::vector<std::string>{FragmentFileName("big.zip", n)}
                      : std::vector<std::string>{FragmentFileName("big.zip", n), "big.zip.sha256",
                                                 "big.zip.tal"};
        EXPECT_EQ(FilesOn(n), expected);
        fragments.push_back(Fragment(n, n));
        joined += fragments.back();
        if (n < count) {
            EXPECT_LT(drive->FreeBytes(n), 512u);
            EXPECT_EQ(fragments.back().size(), capacity);
        }
    }
    EXPECT_TRUE(SameBytes(joined, original));
    EXPECT_TRUE(
        SameBytes(ReadFile(OnDisk(count, "big.zip.tal")), ReferenceChecksumFile(fragments)));
    EXPECT_FALSE(fs::exists(source));
    // The manifest on the last disk checks every fragment and the rebuilt file with coreutils
    // sha256sum, once they are gathered in one folder.
    const fs::path gathered = dir / "gathered";
    fs::create_directory(gathered);
    for (int n = 1; n <= count; ++n)
        fs::copy_file(OnDisk(n, FragmentFileName("big.zip", n)),
                      gathered / FragmentFileName("big.zip", n));
    WriteFile(gathered / "big.zip", joined);
    fs::copy_file(OnDisk(count, "big.zip.sha256"), gathered / "big.zip.sha256");
    const ShellRun checked = RunShell(
        "cd '" + gathered.string() +
        "' && sha256sum -c --strict --quiet big.zip.sha256 && sed -n 's/^# whole file: //p' "
        "big.zip.sha256 | sha256sum -c --strict --quiet");
    EXPECT_EQ(checked.status, 0) << checked.output;
    const std::string manifest = ReadFile(gathered / "big.zip.sha256");
    // The fragments' lines, then the whole file's comment and the source's time.
    EXPECT_EQ(std::count(manifest.begin(), manifest.end(), '\n'), count + 2);

    const auto prompts = window.Prompts();
    ASSERT_EQ(prompts.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(prompts[0].line2, "Size left:  5120 KB");
    std::uint64_t left = original.size();
    for (int n = 1; n < count; ++n) {
        left -= fragments[n - 1].size();
        EXPECT_EQ(prompts[n].line1,
                  "Disk number  " + Number(n) + "  is full, current fragment is saved.");
        EXPECT_EQ(prompts[n].line2, "Size left:  " + Number(left / 1024) + " KB");
        EXPECT_EQ(prompts[n].name, Folder() + FragmentFileName("big.zip", n + 1));
    }
    EXPECT_THAT(window.Texts(), ElementsAre(FloppyConfirmation));
    EXPECT_TRUE(Completed());
    EXPECT_FALSE(GaveUpOnError());
}

TEST_F(DiskSplitTest, ASourceThatFitsOnOneDiskGivesFragmentOneAndTheChecksumFileThere) {
    MakeSource(1'000'000);
    AddDisks(2);
    InsertInTurn(1);
    AnswerBoxes();
    Split();
    EXPECT_THAT(FilesOn(1), ElementsAre("big.zip.1", "big.zip.sha256", "big.zip.tal"));
    EXPECT_THAT(FilesOn(2), IsEmpty());
    EXPECT_TRUE(SameBytes(Fragment(1, 1), original));
    EXPECT_TRUE(SameBytes(ReadFile(OnDisk(1, "big.zip.tal")), ReferenceChecksumFile({original})));
    EXPECT_EQ(window.Prompts().size(), 1u);
    EXPECT_TRUE(Completed());
}

// 1,408 KB is 22 whole blocks: the 23rd block finds the disk full without a byte stored,
// every piece from 32,768 down to 512 is tried and fails, and fragment 2 begins with the
// whole block.
TEST_F(DiskSplitTest, ABlockThatEndsADiskExactlyStartsTheNextFragmentWhole) {
    MakeSource(2'000'000);
    AddDisks(2, "1408k");
    ASSERT_EQ(drive->Capacity(1), 22u * 65'536);
    InsertInTurn(2);
    AnswerBoxes();
    std::vector<std::string> statuses;
    window.onProgress = [&] { statuses.push_back(window.Status()); };
    Split(false, true);

    EXPECT_EQ(Fragment(1, 1).size(), 22u * 65'536);
    EXPECT_TRUE(SameBytes(Fragment(1, 1) + Fragment(2, 2), original));
    // The report before the 23rd block and one after each of the seven pieces, all with
    // nothing more stored.
    const std::string full = "Total:  1953 KB    Processed: 1408 KB\nSaving  fragment  number  1";
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), full), 8);
    EXPECT_EQ(window.Prompts()[1].line2,
              "Size left:  " + Number((2'000'000 - 1'441'792) / 1024) + " KB");
    EXPECT_TRUE(SameBytes(ReadFile(OnDisk(2, "big.zip.tal")),
                          ReferenceChecksumFile({Fragment(1, 1), Fragment(2, 2)})));
}

struct SmallDiskCase {
    const char* what;
    std::size_t extra;     // bytes of the source beyond the first disk
    const char* smallSize; // the disk put in for fragment 2
    bool fillSmall;        // whether that disk is full already
    Answer answer;         // to the storing question
    std::string kb;        // in the storing question
};

class DiskSplitSmallDiskTest : public DiskSplitTest,
                               public ::testing::WithParamInterface<SmallDiskCase> {};

// The rest of the block kept in memory does not fit on the new disk: the fragment made there
// is removed before the question, and Retry after a disk change stores it on the next disk.
TEST_P(DiskSplitSmallDiskTest, TheRestOfABlockThatDoesNotFitBringsTheStoringQuestion) {
    const SmallDiskCase c = GetParam();
    AddDisks(1);
    const std::uint64_t capacity = drive->Capacity(1);
    MakeSource(capacity + c.extra);
    ASSERT_NE(drive->AddDisk(c.smallSize), 0);
    if (c.fillSmall) WriteFile(OnDisk(2, "filler"), std::string(drive->Capacity(2), 'f'));
    AddDisks(1);
    PlanPrompts({{1}, {2}});
    bool removedFirst = false;
    AnswerBoxes([&](const RecordedBox& box) {
        if (box.style != (BoxStyle::RetryCancel | BoxStyle::StopIcon))
            return GiveUpButton(box.style);
        removedFirst = !fs::exists(OnDisk(2, "big.zip.2"));
        if (c.answer == Answer::Retry) drive->Insert(3);
        return c.answer;
    });
    Split();

    const std::string storing = "   Error storing the file buffer:  No space left on device \t\n"
                                "   Next drive must have at least " +
                                c.kb + " KB of free space. \t";
    EXPECT_THAT(window.Texts(), ElementsAre(FloppyConfirmation, storing));
    EXPECT_TRUE(removedFirst) << "the fragment on the small disk is removed before the question";
    EXPECT_FALSE(fs::exists(OnDisk(2, "big.zip.2")));
    EXPECT_TRUE(SameBytes(Fragment(1, 1), original.substr(0, capacity)));
    if (c.answer == Answer::Retry) {
        EXPECT_TRUE(SameBytes(Fragment(1, 1) + Fragment(3, 2), original));
        EXPECT_THAT(FilesOn(3), ElementsAre("big.zip.2", "big.zip.sha256", "big.zip.tal"));
        EXPECT_FALSE(fs::exists(source));
        EXPECT_TRUE(Completed());
    } else {
        EXPECT_THAT(FilesOn(3), IsEmpty());
        EXPECT_FALSE(fs::exists(OnDisk(1, "big.zip.tal")));
        EXPECT_TRUE(fs::exists(source));
        EXPECT_FALSE(Completed());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Disks, DiskSplitSmallDiskTest,
    ::testing::Values(
        // The 23rd block breaks after 32,768 bytes; a 16 KB disk cannot take the other half.
        SmallDiskCase{"HalfABlockOnA16KDisk", 1'000'000, "16k", false, Answer::Retry, "32"},
        // The last block's 700 bytes meet a disk that is already full: shown as 0 KB.
        SmallDiskCase{"SevenHundredBytesOnAFullDisk", 700, "4k", true, Answer::Cancel, "0"}),
    [](const auto& info) { return std::string(info.param.what); });

// A disk whose file system has no room for one more file refuses the fragment itself with
// ENOSPC: the create question, and Retry with another disk in.
TEST_F(DiskSplitTest, ADiskThatCannotTakeOneMoreFileBringsTheCreateQuestion) {
    AddDisks(1);
    MakeSource(drive->Capacity(1) + 100'000);
    ASSERT_NE(drive->AddDisk("1440k,nr_inodes=1"), 0); // its root folder takes the one inode
    AddDisks(1);
    PlanPrompts({{1}, {2}});
    AnswerBoxes([&](const RecordedBox&) {
        drive->Insert(3);
        return Answer::Retry;
    });
    Split();
    EXPECT_THAT(window.Texts(),
                ElementsAre(FloppyConfirmation, "   Error creating fragment file No 2: \t\n   No "
                                                "space left on device \t\n   Do you want to try "
                                                "again?"));
    EXPECT_EQ(window.Boxes()[1].style, BoxStyle::RetryCancel | BoxStyle::StopIcon);
    EXPECT_THAT(FilesOn(2), IsEmpty());
    EXPECT_THAT(FilesOn(3), ElementsAre("big.zip.2", "big.zip.sha256", "big.zip.tal"));
    EXPECT_TRUE(SameBytes(Fragment(1, 1) + Fragment(3, 2), original));
    EXPECT_TRUE(Completed());
}

// The last disk is exactly full: the checksum file needs another disk, or the job ends
// without one and keeps the source.
TEST_F(DiskSplitTest, TheChecksumFileAsksForAnotherDiskWhenTheLastOneIsFull) {
    for (const Answer answer : {Answer::Ok, Answer::Cancel}) {
        SCOPED_TRACE(answer == Answer::Ok ? "OK after a disk change" : "Cancel");
        window.Reset();
        if (drive->Count() > 0) {
            drive->UnmountAll();
            fs::remove_all(dir / "disks");
            fs::create_directory(dir / "disks");
            drive.emplace(dir / "disks");
        }
        AddDisks(3);
        MakeSource(2 * drive->Capacity(1));
        InsertInTurn(2);
        AnswerBoxes([&](const RecordedBox& box) {
            if (answer == Answer::Ok && box.style == (BoxStyle::OkCancel | BoxStyle::StopIcon) &&
                drive->Current() == 2)
                drive->Insert(3);
            return answer;
        });
        Split();

        const std::string needSpace = "  You need at least 29 bytes of free space \t\n  on disk to "
                                      "save the file of checksums. \t\n  Current disk has 0 bytes "
                                      "free. \t\n  Please insert another disk and press OK. \t";
        EXPECT_THAT(window.Texts(), ElementsAre(FloppyConfirmation, needSpace));
        EXPECT_EQ(window.Boxes()[1].style, BoxStyle::OkCancel | BoxStyle::StopIcon);
        EXPECT_THAT(FilesOn(1), ElementsAre("big.zip.1"));
        EXPECT_THAT(FilesOn(2), ElementsAre("big.zip.2"));
        EXPECT_TRUE(SameBytes(Fragment(1, 1) + Fragment(2, 2), original));
        if (answer == Answer::Ok) {
            EXPECT_THAT(FilesOn(3), ElementsAre("big.zip.sha256", "big.zip.tal"));
            EXPECT_TRUE(SameBytes(ReadFile(OnDisk(3, "big.zip.tal")),
                                  ReferenceChecksumFile({Fragment(1, 1), Fragment(2, 2)})));
            EXPECT_FALSE(fs::exists(source));
        } else {
            EXPECT_THAT(FilesOn(3), IsEmpty());
            EXPECT_TRUE(fs::exists(source));
            EXPECT_FALSE(Completed());
            // Every fragment is on its disk: a resume asks for a disk for what is missing
            // and writes only that.
            window.Reset();
            description.resume = true;
            PlanPrompts({{3}});
            AnswerBoxes();
            Split();
            description.resume = false;
            EXPECT_TRUE(Completed());
            ASSERT_EQ(window.Prompts().size(), 1u);
            EXPECT_EQ(window.Prompts()[0].name, Folder() + "big.zip.2");
            EXPECT_THAT(FilesOn(3), ElementsAre("big.zip.sha256", "big.zip.tal"));
            EXPECT_TRUE(SameBytes(ReadFile(OnDisk(3, "big.zip.tal")),
                                  ReferenceChecksumFile({Fragment(1, 1), Fragment(2, 2)})));
            EXPECT_FALSE(fs::exists(source));
        }
    }
}

// The writer never replaces a checksum file: the older one is removed before the question,
// so Retry writes the new one; Cancel keeps the source.
TEST_F(DiskSplitTest, AnOlderChecksumFileOnTheLastDiskIsReplacedOnRetry) {
    for (const Answer answer : {Answer::Retry, Answer::Cancel}) {
        SCOPED_TRACE(answer == Answer::Retry ? "Retry" : "Cancel");
        window.Reset();
        if (drive->Count() == 0) AddDisks(1);
        for (const auto& entry : fs::directory_iterator(drive->DiskPath(1)))
            fs::remove(entry.path());
        WriteFile(OnDisk(1, "big.zip.tal"), "older");
        MakeSource(1'000'000);
        InsertInTurn(1);
        bool sourceKeptAtTheQuestion = false;
        bool olderGoneAtTheQuestion = false;
        AnswerBoxes([&](const RecordedBox&) {
            sourceKeptAtTheQuestion = fs::exists(source);
            olderGoneAtTheQuestion = !fs::exists(OnDisk(1, "big.zip.tal"));
            return answer;
        });
        Split();

        EXPECT_THAT(window.Texts(),
                    ElementsAre(FloppyConfirmation, "   Error saving the file of checksums: \t\n   "
                                                    "Ошибка открытия файла \t"));
        EXPECT_EQ(window.Boxes()[1].style, BoxStyle::RetryCancel | BoxStyle::StopIcon);
        EXPECT_TRUE(sourceKeptAtTheQuestion);
        EXPECT_TRUE(olderGoneAtTheQuestion);
        EXPECT_TRUE(SameBytes(Fragment(1, 1), original));
        if (answer == Answer::Retry) {
            EXPECT_TRUE(
                SameBytes(ReadFile(OnDisk(1, "big.zip.tal")), ReferenceChecksumFile({original})));
            EXPECT_FALSE(fs::exists(source));
        } else {
            EXPECT_THAT(FilesOn(1), ElementsAre("big.zip.1"));
            EXPECT_TRUE(fs::exists(source));
        }
    }
}

// Whichever question the user turns down, the fragments stored so far stay complete on their
// disks, no checksum file is written and the source stays.
TEST_F(DiskSplitTest, TurningDownAnyPromptKeepsTheFragmentsSoFarAndTheSource) {
    struct Case {
        const char* what;
        int promptCancelled; // the prompt closed with Cancel (0 the first-disk prompt), or -1
        bool stopAtPrompt;   // a Stop confirmed while that prompt was up, then OK
        bool refuseDrive;    // No to the drive confirmation
        int complete;        // fragments left complete
    } cases[] = {
        {"Cancel at the first disk", 0, false, false, 0},
        {"No to the drive that is not removable", -1, false, true, 0},
        {"Cancel after disk 1", 1, false, false, 1},
        {"Cancel after disk 2", 2, false, false, 2},
        {"Cancel after disk 3", 3, false, false, 3},
        {"Stop while asking for disk 3", 2, true, false, 2},
    };
    AddDisks(4);
    MakeSource(5 * 1024 * 1024);
    const std::uint64_t capacity = drive->Capacity(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window.Reset();
        EmptyDisks(4);
        // Each case is a split of its own, not the resume of the one before.
        fs::remove_all(Records());
        std::vector<Step> steps;
        for (int n = 0; n <= 3; ++n)
            steps.push_back({n + 1, n == c.promptCancelled && !c.stopAtPrompt ? 2 : 1});
        PlanPrompts(steps);
        if (c.stopAtPrompt) {
            auto plan = window.onPrompt;
            window.onPrompt = [&, plan](const PromptRequest& d) {
                if (window.Prompts().size() == static_cast<std::size_t>(c.promptCancelled + 1))
                    Control().cancelRequested = true;
                return plan(d);
            };
        }
        window.onBox = [&](const RecordedBox&) { return c.refuseDrive ? Answer::No : Answer::Yes; };
        Split();

        for (int n = 1; n <= 4; ++n) {
            if (n <= c.complete) {
                EXPECT_THAT(FilesOn(n), ElementsAre(FragmentFileName("big.zip", n)));
                EXPECT_TRUE(
                    SameBytes(Fragment(n, n), original.substr((n - 1) * capacity, capacity)));
            } else {
                EXPECT_THAT(FilesOn(n), IsEmpty()) << "disk " << n;
            }
        }
        EXPECT_TRUE(fs::exists(source));
        EXPECT_FALSE(Completed());
        EXPECT_FALSE(Control().cancelRequested);
        EXPECT_FALSE(Runner().Running());
    }
}

// A split across disks cut off keeps its record in the user's state folder; run again with
// --resume it asks for the disk of the first fragment it does not have, leaves the disks it
// finished alone, and writes the set, checksum file and manifest an uninterrupted run writes.
TEST_F(DiskSplitTest, AResumedSplitGoesOnWithTheDiskOfItsFirstUnfinishedFragment) {
    struct Case {
        const char* what;
        bool checksums;
        bool partLeft; // a part of fragment 3 is on disk 3, as a kill leaves it
    } cases[] = {
        {"plain, cut off between fragments", false, false},
        {"with checksums, cut off between fragments", true, false},
        {"plain, cut off inside fragment 3", false, true},
        {"with checksums, cut off inside fragment 3", true, true},
    };
    AddDisks(4);
    MakeSource(5 * 1024 * 1024);
    const std::uint64_t capacity = drive->Capacity(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window.Reset();
        description.resume = false;
        EmptyDisks(4);
        fs::remove_all(Records());
        // Cancel at the prompt for the disk of fragment 3.
        PlanPrompts({{1}, {2}, {0, 2}});
        AnswerBoxes();
        Split(true, c.checksums);
        ASSERT_FALSE(Completed());
        ASSERT_THAT(FilesOn(2), ElementsAre("big.zip.2"));
        EXPECT_EQ(Outcome().summary, "Stopped: fragments 1-2 of big.zip are on their disks");
        EXPECT_TRUE(Outcome().resumable);
        const auto finished = Snapshot(drive->DiskPath(1));
        if (c.partLeft) WriteFile(OnDisk(3, "big.zip.3"), std::string(70'000, 'x'));

        window.Reset();
        description.resume = true;
        PlanPrompts({{3}, {4}});
        bool askedToReplace = false;
        // What a kill left of fragment 3 is the user's to replace, as any file in the way.
        AnswerBoxes([&](const RecordedBox& box) {
            askedToReplace = box.text.find("fragment file No 3: \t\n   File already exists") !=
                             std::string::npos;
            return askedToReplace ? Answer::Retry : Answer::Cancel;
        });
        Split(true, c.checksums);
        EXPECT_TRUE(Completed());
        EXPECT_EQ(askedToReplace, c.partLeft) << ::testing::PrintToString(window.Texts());

        const auto prompts = window.Prompts();
        ASSERT_EQ(prompts.size(), 2u);
        EXPECT_EQ(prompts[0].name, Folder() + "big.zip.3");
        EXPECT_EQ(prompts[0].line2,
                  "Size left:  " + Number((original.size() - 2 * capacity) / 1024) + " KB");
        EXPECT_EQ(prompts[1].name, Folder() + "big.zip.4");
        EXPECT_EQ(Snapshot(drive->DiskPath(1)), finished);
        std::vector<std::string> fragments;
        for (int n = 1; n <= 4; ++n)
            fragments.push_back(Fragment(n, n));
        EXPECT_TRUE(SameBytes(fragments[0] + fragments[1] + fragments[2] + fragments[3], original));
        EXPECT_EQ(fragments[2].size(), capacity);
        if (c.checksums) {
            EXPECT_THAT(FilesOn(4), ElementsAre("big.zip.4", "big.zip.sha256", "big.zip.tal"));
            EXPECT_TRUE(
                SameBytes(ReadFile(OnDisk(4, "big.zip.tal")), ReferenceChecksumFile(fragments)));
            const fs::path gathered = dir / "gathered";
            fs::remove_all(gathered);
            fs::create_directory(gathered);
            for (int n = 1; n <= 4; ++n)
                WriteFile(gathered / FragmentFileName("big.zip", n), fragments[n - 1]);
            WriteFile(gathered / "big.zip", original);
            fs::copy_file(OnDisk(4, "big.zip.sha256"), gathered / "big.zip.sha256");
            const ShellRun checked = RunShell("cd '" + gathered.string() +
                                              "' && sha256sum -c --strict --quiet big.zip.sha256");
            EXPECT_EQ(checked.status, 0) << checked.output;
        } else {
            EXPECT_THAT(FilesOn(4), ElementsAre("big.zip.4"));
        }
        // The set is whole: nothing is left to resume, and the source went as asked.
        EXPECT_TRUE(fs::is_empty(Records()));
        EXPECT_FALSE(fs::exists(source));
        MakeSource(5 * 1024 * 1024);
    }
}

// A folder split that filled its file system is taken up once there is room: the disk made
// larger between the runs. The fragments finished before keep their inode and time, and the
// set is the one coreutils split cuts, with a manifest sha256sum accepts.
TEST_F(DiskSplitTest, AFolderSplitThatFilledItsDiskResumesOnceTheDiskIsLarger) {
    AddDisks(1, "1m");
    MakeSource(3 * 1024 * 1024 + 1000);
    const fs::path folder = drive->DiskPath(1);
    constexpr std::uint64_t Size = 256 * 1024;
    description.kind = Direction::Split;
    window.onBox = [](const RecordedBox& box) { return GiveUpButton(box.style); };
    Run(SplitToFolder, source, folder, Size, false, true);
    ASSERT_FALSE(Completed());
    ASSERT_TRUE(fs::exists(folder / "big.zip.partial"));
    std::map<std::string, std::pair<ino_t, std::int64_t>> finished;
    for (const auto& entry : fs::directory_iterator(folder)) {
        struct stat info {};
        ::stat(entry.path().c_str(), &info);
        if (entry.path().extension() != ".partial" && info.st_size == static_cast<off_t>(Size))
            finished[entry.path().filename()] = {info.st_ino, info.st_mtim.tv_nsec};
    }
    ASSERT_GE(finished.size(), 2u) << "a 1 MiB disk holds a few whole fragments";

    const ShellRun larger = RunShell("mount -o remount,size=16m '" + folder.string() + "'");
    ASSERT_EQ(larger.status, 0) << larger.output;
    window.Reset();
    window.onBox = [](const RecordedBox& box) {
        ADD_FAILURE() << box.text;
        return GiveUpButton(box.style);
    };
    description.resume = true;
    Run(SplitToFolder, source, folder, Size, false, true);
    description.resume = false;
    EXPECT_TRUE(Completed());
    EXPECT_FALSE(fs::exists(folder / "big.zip.partial"));
    for (const auto& [name, was] : finished) {
        struct stat info {};
        ::stat((folder / name).c_str(), &info);
        EXPECT_EQ(info.st_ino, was.first) << name;
        EXPECT_EQ(info.st_mtim.tv_nsec, was.second) << name;
    }
    const fs::path cut = dir / "cut";
    fs::create_directory(cut);
    const ShellRun checked = RunShell(
        "cd '" + cut.string() + "' && split -b " + std::to_string(Size) +
        " --numeric-suffixes=1 -a 2 '" + source.string() +
        "' big.zip. && for f in big.zip.*; "
        "do cmp \"$f\" '" +
        folder.string() + "'/\"$f\" || exit 1; done && ls '" + folder.string() +
        "' | grep -c '^big.zip.[0-9]' && cp '" + source.string() + "' '" + folder.string() +
        "/' && cd '" + folder.string() + "' && sha256sum -c --strict --quiet big.zip.sha256");
    EXPECT_EQ(checked.status, 0) << checked.output;
    EXPECT_EQ(checked.output.substr(0, 3), "13\n") << checked.output;
}

// A state folder that is not the user's own (another user's, planted in XDG_STATE_HOME) keeps
// no record: the split says so before the first disk, goes on, and leaves that folder alone.
TEST_F(DiskSplitTest, AStateFolderNotTheUsersOwnIsToldBeforeTheFirstDisk) {
    TestUser user;
    ASSERT_TRUE(user.Made()) << "needs root, and an unprivileged user made for the test";
    fs::create_directories(Records());
    GiveTo(Records().string(), user);
    AddDisks(1);
    MakeSource(100'000);
    PlanPrompts({{1}});
    const std::string told = "No record of this job can be kept (" + Records().string() +
                             ": it is not this user's own folder, or others may write to it); "
                             "if it stops, it cannot be resumed.";
    std::size_t promptsBefore = 99;
    AnswerBoxes([&](const RecordedBox& box) {
        EXPECT_EQ(box.text, told);
        promptsBefore = window.Prompts().size();
        return Answer::Ok;
    });
    Split(false, true);
    EXPECT_TRUE(Completed());
    EXPECT_EQ(promptsBefore, 0u) << "told before the first disk";
    ASSERT_FALSE(window.Texts().empty());
    EXPECT_EQ(window.Texts()[0], told);
    EXPECT_TRUE(fs::is_empty(Records()));
    EXPECT_TRUE(SameBytes(Fragment(1, 1), original));
}

// Cut off inside its first fragment, a split's record lists nothing: --resume says there is
// nothing to resume and starts over on the first disk, where what was written of fragment 1
// is the user's to replace.
TEST_F(DiskSplitTest, ASplitCutOffInItsFirstFragmentResumesFromTheStart) {
    AddDisks(2);
    MakeSource(2 * 1024 * 1024);
    PlanPrompts({{1}});
    AnswerBoxes();
    window.onProgress = [&] { Control().cancelRequested = true; };
    Split(false, true);
    window.onProgress = nullptr;
    ASSERT_FALSE(Completed());
    ASSERT_FALSE(fs::is_empty(Records()));

    window.Reset();
    description.resume = true;
    PlanPrompts({{1}, {2}});
    const std::string nothing = "   There is nothing to resume: no unfinished job of " +
                                source.string() +
                                " was recorded. \t\n   The job starts from the beginning. \t";
    AnswerBoxes([&](const RecordedBox& box) {
        if (box.text == nothing) return Answer::Ok;
        EXPECT_NE(box.text.find("No 1: \t\n   File already exists"), std::string::npos) << box.text;
        return Answer::Retry;
    });
    Split(false, true);
    ASSERT_FALSE(window.Texts().empty());
    EXPECT_EQ(window.Texts()[0], nothing);
    EXPECT_TRUE(Completed());
    EXPECT_TRUE(SameBytes(Fragment(1, 1) + Fragment(2, 2), original));
    EXPECT_EQ(window.Prompts()[0].name, Folder() + "big.zip.1");
}

// Without --resume the earlier split is one question: Resume takes it up, Replace starts
// over from the first disk, Cancel leaves everything as it is. A source changed since is
// refused a resume.
TEST_F(DiskSplitTest, AnEarlierSplitOfTheSameSourceIsOfferedForResuming) {
    const std::string question = "   An earlier split of this file across disks stopped \t\n"
                                 "   after fragment 1: start it over, or resume it? \t";
    for (const Answer answer : {Answer::Resume, Answer::Replace, Answer::Cancel}) {
        SCOPED_TRACE(answer);
        window.Reset();
        if (drive->Count() > 0) {
            drive->UnmountAll();
            fs::remove_all(dir / "disks");
            fs::create_directory(dir / "disks");
            drive.emplace(dir / "disks");
        }
        fs::remove_all(Records());
        AddDisks(3);
        MakeSource(2 * 1024 * 1024);
        PlanPrompts({{1}, {0, 2}});
        AnswerBoxes();
        Split(false, true);
        ASSERT_THAT(FilesOn(1), ElementsAre("big.zip.1"));

        window.Reset();
        if (answer == Answer::Resume) PlanPrompts({{2}});
        if (answer == Answer::Replace) PlanPrompts({{3}, {2}});
        AnswerBoxes([&](const RecordedBox& box) {
            EXPECT_EQ(box.text, question);
            EXPECT_EQ(box.style, BoxStyle::ReplaceResumeCancel | BoxStyle::QuestionIcon |
                                     BoxStyle::ThirdButtonDefault);
            return answer;
        });
        Split(false, true);
        EXPECT_THAT(window.Texts(), ::testing::Contains(question));
        EXPECT_EQ(Completed(), answer != Answer::Cancel);
        if (answer == Answer::Resume) {
            EXPECT_TRUE(SameBytes(Fragment(1, 1) + Fragment(2, 2), original));
        } else if (answer == Answer::Replace) {
            EXPECT_TRUE(SameBytes(Fragment(3, 1) + Fragment(2, 2), original));
        } else {
            EXPECT_THAT(FilesOn(2), IsEmpty());
            EXPECT_TRUE(window.Prompts().empty());
        }
    }

    // The source is written to after the interrupted split: its fragments on the disks are
    // no part of it now.
    window.Reset();
    fs::remove_all(Records());
    EmptyDisks(3);
    PlanPrompts({{1}, {0, 2}});
    AnswerBoxes();
    Split(false, true);
    ASSERT_THAT(FilesOn(1), ElementsAre("big.zip.1"));
    {
        std::fstream change(source, std::ios::in | std::ios::out | std::ios::binary);
        change.seekp(100);
        change.put('!');
    }
    window.Reset();
    description.resume = true;
    AnswerBoxes([](const RecordedBox&) { return Answer::Ok; });
    Split(false, true);
    EXPECT_FALSE(Completed());
    EXPECT_TRUE(window.Prompts().empty());
    ASSERT_EQ(window.Texts().size(), 1u);
    EXPECT_THAT(window.Texts()[0], ::testing::HasSubstr("cannot be resumed"));
}

} // namespace
} // namespace ravelin::test
