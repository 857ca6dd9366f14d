// SPDX-License-Identifier: GPL-3.0-or-later
// Removable-disk jobs on a Linux desktop, on real tmpfs disks: a drive whose path holds no
// disk is never written to, a disk the desktop mounts at a path of its own is followed, and
// no job leaves a disk busy.
#include "core/files/disk_presence.h"
#include "core/files/mount_watch.h"
#include "core/job/message_style.h"
#include "core/merge/merge_from_disks.h"
#include "core/merge/merge_from_folder.h"
#include "core/prompts/disk_follower.h"
#include "core/split/split_to_disks.h"
#include "core/split/split_to_folder.h"
#include "tests/support/deadline.h"
#include "tests/support/disk_job.h"
#include "tests/support/reference_sums.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <sys/mount.h>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::string NoDisk(const std::string& folder) {
    return "   There is no disk in the drive: \t\n   " + folder +
           " \t\n   Please insert the disk and press Retry. \t";
}

// The test disks are tmpfs, which no rule of the system counts as removable; here they
// count, as a USB stick would.
bool TestDisk(const drive::MountEntry& mount) {
    return mount.fsType == "tmpfs" && mount.source == "ravelin-disk";
}

class DiskPresenceTest : public DiskJobTest {
  protected:
    void TearDown() override {
        SetRemovableMountRule(nullptr);
        DiskJobTest::TearDown();
    }

    // Besides the drive's confirmation, only the no-disk box, which goes to `noDisk`.
    void AnswerNoDisk(std::function<Answer(const RecordedBox&)> noDisk) {
        AnswerBoxes([noDisk](const RecordedBox& box) -> Answer {
            if (box.text.starts_with("   There is no disk")) return noDisk(box);
            ADD_FAILURE() << "an unexpected box: " << box.text;
            return GiveUpButton(box.style);
        });
    }

    // Nothing ever lands on the system disk through the drive's bare mount point.
    void ExpectBareMountPointEmpty() {
        drive->Eject();
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(drive->DrivePath()))
            names.push_back(entry.path().filename().string());
        EXPECT_THAT(names, IsEmpty()) << "written beside the drive, not onto a disk";
    }

    std::string Fragment(int disk, int n) {
        return ReadFile(OnDisk(disk, "big.zip." + std::to_string(n)));
    }
};

// The full disk is taken out at the change-disk prompt and none is put in: OK brings the
// no-disk box, Retry looks again once a disk is in, and Cancel ends the job as a Cancel at
// the prompt does.
TEST_F(DiskPresenceTest, ASplitWritesNothingWhileTheDriveHoldsNoDisk) {
    for (const Answer answer : {Answer::Retry, Answer::Cancel}) {
        SCOPED_TRACE(answer == Answer::Retry ? "Retry" : "Cancel");
        window.Reset();
        drive->UnmountAll();
        AddDisks(2);
        MakeSource(drive->Capacity(1) + 200'000);
        PlanPrompts({{1}, {0}});
        window.onPrompt = [this, plan = window.onPrompt](const PromptRequest& d) {
            if (d.line1.starts_with("Disk number")) drive->Eject();
            return plan(d);
        };
        bool wasEmpty = false;
        AnswerNoDisk([&](const RecordedBox&) {
            wasEmpty = fs::is_empty(drive->DrivePath());
            if (answer == Answer::Retry) drive->Insert(2);
            return answer;
        });
        Run(SplitToDisks, source, Folder(), 0, false, true);

        EXPECT_THAT(window.Texts(), ElementsAre(FloppyConfirmation, NoDisk(Folder())));
        EXPECT_EQ(window.Boxes()[1].style, BoxStyle::RetryCancel | BoxStyle::StopIcon);
        EXPECT_EQ(window.Boxes()[1].caption, "Error  - Ravelin");
        EXPECT_TRUE(wasEmpty);
        if (answer == Answer::Retry) {
            EXPECT_THAT(FilesOn(2), ElementsAre("big.zip.2", "big.zip.sha256", "big.zip.tal"));
            EXPECT_TRUE(SameBytes(Fragment(1, 1) + Fragment(2, 2), original));
            EXPECT_TRUE(Completed());
        } else {
            EXPECT_THAT(FilesOn(2), IsEmpty());
            EXPECT_TRUE(SameBytes(Fragment(1, 1), original.substr(0, Fragment(1, 1).size())));
            EXPECT_FALSE(Completed());
        }
        ExpectBareMountPointEmpty();
    }
}

// OK with the filled disk still in the drive: that is a disk, so no no-disk box; the rest of
// the block does not fit on it, and the storing question lets the user change disks.
TEST_F(DiskPresenceTest, TheFilledDiskStillInTheDriveIsADisk) {
    AddDisks(2);
    MakeSource(drive->Capacity(1) + 100'000);
    PlanPrompts({{1}, {0}});
    window.onBox = [this](const RecordedBox& box) -> Answer {
        if (box.text == FloppyConfirmation) return Answer::Yes;
        EXPECT_TRUE(box.text.starts_with("   Error storing the file buffer:")) << box.text;
        drive->Insert(2);
        return Answer::Retry;
    };
    Run(SplitToDisks, source, Folder(), 0, false, false);
    EXPECT_EQ(window.Boxes().size(), 2u);
    EXPECT_THAT(FilesOn(1), ElementsAre("big.zip.1"));
    EXPECT_TRUE(SameBytes(Fragment(1, 1) + Fragment(2, 2), original));
    ExpectBareMountPointEmpty();
}

// The desktop mounts the next disk at a path of its own while the change-disk prompt waits:
// the prompt's name box gets the fragment's name on that disk, the user's OK takes it, and
// the checksum file and the manifest go beside the last fragment, the drive's path holding no
// disk.
TEST_F(DiskPresenceTest, TheChangeDiskPromptFollowsADiskMountedElsewhere) {
    SetRemovableMountRule(TestDisk);
    AddDisks(1);
    MakeSource(drive->Capacity(1) + 100'000);
    int elsewhere = 0;
    window.onPrompt = [&](const PromptRequest& d) -> PromptReply {
        if (d.line1.starts_with("Starting")) {
            drive->Insert(1);
            return {PromptButton::Default, d.name, std::nullopt};
        }
        drive->Eject();
        elsewhere = drive->AddDisk();
        EXPECT_TRUE(window.WaitForPromptUpdates(1)) << "the name box did not follow the disk";
        return {PromptButton::Default, window.PromptName(), std::nullopt};
    };
    AnswerNoDisk([](const RecordedBox&) { return Answer::Cancel; });
    Run(SplitToDisks, source, Folder(), 0, false, true);

    ASSERT_NE(elsewhere, 0);
    const std::string there = drive->DiskPath(elsewhere).string();
    const auto updates = window.PromptUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].first, there + "/big.zip.2");
    EXPECT_THAT(updates[0].second, ::testing::HasSubstr(there));
    // The prompt's own texts stay as they are.
    EXPECT_EQ(window.Prompts()[1].line1, "Disk number  1  is full, current fragment is saved.");
    EXPECT_EQ(window.Prompts()[1].name, Folder() + "big.zip.2");
    EXPECT_THAT(FilesOn(elsewhere), ElementsAre("big.zip.2", "big.zip.sha256", "big.zip.tal"));
    EXPECT_TRUE(SameBytes(Fragment(1, 1) + Fragment(elsewhere, 2), original));
    EXPECT_TRUE(Completed());
    ExpectBareMountPointEmpty();
}

// The look before a file is made on a disk asks no one: a disk in the drive is there, an empty
// drive holds none, and with the drive empty a confirmed Stop is told apart from it.
TEST_F(DiskPresenceTest, TheLookForADiskTellsADiskNoDiskAndAStop) {
    AddDisks(2);
    drive->Insert(1);
    const DiskPresence learned = DiskPresence::Learn(Folder());
    JobControl control;
    EXPECT_EQ(CheckForDisk(learned, Folder(), control), DiskCheck::Present);
    drive->Eject();
    EXPECT_EQ(CheckForDisk(learned, Folder(), control), DiskCheck::NoDisk);
    EXPECT_EQ(CheckForDisk(DiskPresence(), Folder(), control), DiskCheck::Present)
        << "a drive not learned yet takes any folder";
    control.cancelRequested = true;
    EXPECT_EQ(CheckForDisk(learned, Folder(), control), DiskCheck::Stopped);
    drive->Insert(2);
    EXPECT_EQ(CheckForDisk(learned, Folder(), control), DiskCheck::Present);
    EXPECT_TRUE(window.Boxes().empty());
}

class DiskPresenceMergeTest : public DiskPresenceTest {
  protected:
    // Two fragments of the source on disks 1 and 2, a stale copy of fragment 2 left by an
    // older program in the bare mount point, and the target's folder.
    void LayOut() {
        AddDisks(2);
        MakeSource(300'000);
        WriteFile(OnDisk(1, "big.zip.1"), original.substr(0, 200'000));
        WriteFile(OnDisk(2, "big.zip.2"), original.substr(200'000));
        WriteFile(drive->DrivePath() / "big.zip.2", "stale");
        fs::create_directory(dir / "restored");
        target = dir / "restored" / "big.zip";
    }
    fs::path target;
};

// Continue with no disk in the drive: the stale file in the bare mount point is not taken for
// fragment 2; Retry takes the disk once it is in, Cancel ends the job with fragment 1 kept.
TEST_F(DiskPresenceMergeTest, AMergeReadsNothingWhileTheDriveHoldsNoDisk) {
    for (const Answer answer : {Answer::Retry, Answer::Cancel}) {
        SCOPED_TRACE(answer == Answer::Retry ? "Retry" : "Cancel");
        window.Reset();
        drive->UnmountAll();
        fs::remove_all(dir / "restored");
        LayOut();
        PlanPrompts({{1}, {0}, {0, 2}});
        window.onPrompt = [this, plan = window.onPrompt](const PromptRequest& d) {
            if (d.line1.starts_with("Fragment number  1")) drive->Eject();
            return plan(d);
        };
        AnswerNoDisk([&](const RecordedBox&) {
            if (answer == Answer::Retry) drive->Insert(2);
            return answer;
        });
        Run(MergeFromDisks, target, Folder(), 0, false, false);

        EXPECT_THAT(window.Texts(), ElementsAre(NoDisk(Folder())));
        EXPECT_TRUE(SameBytes(ReadFile(target),
                              answer == Answer::Retry ? original : original.substr(0, 200'000)));
        EXPECT_EQ(Completed(), answer == Answer::Retry);
        drive->Eject();
        EXPECT_EQ(ReadFile(drive->DrivePath() / "big.zip.2"), "stale");
        fs::remove(drive->DrivePath() / "big.zip.2");
        ExpectBareMountPointEmpty();
    }
}

TEST_F(DiskPresenceMergeTest, TheInsertDiskPromptFollowsADiskMountedElsewhere) {
    SetRemovableMountRule(TestDisk);
    LayOut();
    fs::remove(drive->DrivePath() / "big.zip.2");
    int asked = 0;
    window.onPrompt = [&](const PromptRequest& d) -> PromptReply {
        switch (++asked) {
        case 1:
            drive->Insert(1);
            return {PromptButton::Default, d.name, std::nullopt};
        case 2: {
            drive->Eject();
            // The disk with fragment 2 comes in at a path of its own.
            const fs::path at = dir / "disks" / "SECOND";
            fs::create_directory(at);
            EXPECT_EQ(::mount(drive->DiskPath(2).c_str(), at.c_str(), nullptr, MS_BIND, nullptr), 0)
                << std::strerror(errno);
            EXPECT_TRUE(window.WaitForPromptUpdates(1));
            return {PromptButton::Default, window.PromptName(), std::nullopt};
        }
        default:
            return {PromptButton::Other, d.name, std::nullopt};
        }
    };
    AnswerNoDisk([](const RecordedBox&) { return Answer::Cancel; });
    Run(MergeFromDisks, target, Folder(), 0, false, false);
    ::umount2((dir / "disks" / "SECOND").c_str(), MNT_DETACH);

    ASSERT_EQ(window.PromptUpdates().size(), 1u);
    EXPECT_EQ(window.PromptUpdates()[0].first, (dir / "disks" / "SECOND" / "big.zip.2").string());
    EXPECT_TRUE(window.Boxes().empty());
    EXPECT_TRUE(SameBytes(ReadFile(target), original));
    ExpectBareMountPointEmpty();
}

// Right after each job, whichever way it went, its disk can be unmounted: no job leaves the
// working directory, or anything else, on it.
TEST_F(DiskPresenceTest, TheDiskUnmountsRightAfterEveryJob) {
    AddDisks(1);
    drive->Insert(1);
    const fs::path before = fs::current_path();
    const fs::path folder = drive->DrivePath() / "frag";
    struct Case {
        const char* what;
        JobBody body;
        std::uint64_t size;
    } cases[] = {
        {"split into a folder on the disk", SplitToFolder, 100'000},
        {"merge from that folder", MergeFromFolder, 0},
        {"split across disks", SplitToDisks, 0},
        {"merge across disks", MergeFromDisks, 0},
    };
    MakeSource(250'000);
    const fs::path restored = dir / "restored";
    fs::create_directory(restored);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window.Reset();
        drive->Insert(1);
        window.onPrompt = [](const PromptRequest& d) -> PromptReply {
            return {d.line1.starts_with("Fragment number") ? PromptButton::Other
                                                           : PromptButton::Default,
                    d.name, std::nullopt};
        };
        window.onBox = [](const RecordedBox& box) {
            return box.text == FloppyConfirmation ? Answer::Yes : GiveUpButton(box.style);
        };
        const bool merge = c.body == MergeFromFolder || c.body == MergeFromDisks;
        const fs::path file = merge ? restored / "big.zip" : source;
        fs::remove(restored / "big.zip");
        description.kind = merge ? Direction::Merge : Direction::Split;
        Run(c.body, file,
            c.body == SplitToFolder || c.body == MergeFromFolder ? folder : fs::path(Folder()),
            c.size, false, false);
        EXPECT_TRUE(Completed());
        EXPECT_EQ(fs::current_path(), before);
        drive->Eject(); // a plain unmount, which fails the test while the disk is busy
        if (merge) {
            EXPECT_TRUE(SameBytes(ReadFile(restored / "big.zip"), original));
        }
    }
}

// The watch itself, against real mounts: one new removable file system is told, a second
// one makes it ambiguous, and a drive that holds its disk needs nothing.
TEST_F(DiskPresenceTest, TheWatchTellsExactlyOneNewRemovableFileSystem) {
    std::mutex mutex;
    std::condition_variable told;
    std::vector<std::string> found;
    std::atomic<bool> driveEmpty{true};
    auto waitFor = [&](std::size_t count) {
        std::unique_lock lock(mutex);
        return told.wait_for(lock, WaitLimit, [&] { return found.size() >= count; });
    };
    AddDisks(1); // mounted before the watch: not new
    {
        MountWatch watch(
            TestDisk, [&] { return driveEmpty.load(); },
            [&](const std::string& at) {
                std::lock_guard lock(mutex);
                found.push_back(at);
                told.notify_all();
            });
        const fs::path ram = dir / "disks" / "ram";
        fs::create_directory(ram);
        ASSERT_EQ(::mount("other", ram.c_str(), "tmpfs", 0, "size=64k"), 0); // not a test disk
        AddDisks(1);
        ASSERT_TRUE(waitFor(1));
        AddDisks(1);
        ASSERT_TRUE(waitFor(2));
        ASSERT_EQ(::umount2(drive->DiskPath(3).c_str(), 0), 0);
        ASSERT_TRUE(waitFor(3));
        driveEmpty = false;
        ::umount2(ram.c_str(), 0);
        ASSERT_TRUE(waitFor(4));
    }
    const std::string second = drive->DiskPath(2).string();
    EXPECT_THAT(found, ElementsAre(second, "", second, ""));
}

TEST(DiskFollowerTest, TheNameOnAnotherDiskKeepsItsPlaceBelowTheDisksRoot) {
    struct Case {
        std::string driveRoot, proposed, mountPoint, name;
    } cases[] = {
        {"/media/u/ONE", "/media/u/ONE/big.zip.2", "/media/u/TWO", "/media/u/TWO/big.zip.2"},
        {"/media/u/ONE", "/media/u/ONE/frag/big.zip.2", "/media/u/TWO",
         "/media/u/TWO/frag/big.zip.2"},
        {"/media/u/ONE", "/media/u/ONE/big.zip.2", "/media/u/TWO/", "/media/u/TWO/big.zip.2"},
        // /media/u/ONEMORE is not below /media/u/ONE
        {"/media/u/ONE", "/media/u/ONEMORE/x/big.zip.2", "/media/u/TWO", "/media/u/TWO/big.zip.2"},
        // the drive not known yet
        {"/", "/mnt/floppy/frag/big.zip.2", "/media/u/TWO", "/media/u/TWO/big.zip.2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DiskFollower::NameOnDisk(c.driveRoot, c.proposed, c.mountPoint), c.name)
            << c.proposed;
}

} // namespace
} // namespace ravelin::test
