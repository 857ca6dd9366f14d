// SPDX-License-Identifier: GPL-3.0-or-later
// A set's own files in a folder, and the lock that keeps two jobs off one set.
#include "core/files/file_kind.h"
#include "core/files/folder_listing.h"
#include "core/files/partial_record.h"
#include "core/files/set_files.h"
#include "core/files/set_lock.h"
#if !defined(_WIN32)
#include "tests/support/deadline.h"
#include "tests/support/job_fixture.h"
#include "tests/support/test_user.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <filesystem>
#include <functional>
#if !defined(_WIN32)
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#else
#include <fstream>
#include <random>
#endif

namespace ravelin::test {
namespace {

#if defined(_WIN32)
// The Windows leg runs the cases that need only the file layer: a folder of their own stands
// for the job's.
#ifndef NAME_MAX
#define NAME_MAX 255
#endif
void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
class JobFixture : public testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        dir = std::filesystem::temp_directory_path() / ("ravelin-set-" + std::to_string(random()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::filesystem::path dir;
};
#endif

class SetFiles : public JobFixture {
  protected:
    void Touch(const std::vector<std::string>& names) {
        for (const std::string& name : names)
            WriteFile(dir / name, "x");
    }
    UniqueFd Folder() { return OpenFolderForLookups(dir.string()); }
};

TEST_F(SetFiles, FindsEveryFileOfTheSetAndNoOther) {
    Touch({"s.bin.1", "s.bin.07", "s.bin.123456789012", "s.bin.tal", "s.bin.sha256",
           "s.bin.partial", "s.bin", "s.bin.", "s.bin.1a", "s.bin.sha256.tmp", "s.binx.1",
           "other.1", ".s.bin.lock", "s.bin.01.bak"});
    EXPECT_EQ(FilesOfSet(Folder().get(), "s.bin"),
              (std::vector<std::string>{"s.bin.07", "s.bin.1", "s.bin.123456789012",
                                        "s.bin.partial", "s.bin.sha256", "s.bin.tal"}));
    EXPECT_TRUE(FilesOfSet(Folder().get(), "none").empty());
}

TEST_F(SetFiles, TellsTheWidthsFragmentsStandAt) {
    struct Case {
        std::vector<std::string> names;
        std::vector<int> widths;
    };
    const std::vector<Case> cases = {
        {{}, {}},
        {{"f.1", "f.2", "f.12"}, {1}},            // a disk set outgrowing one digit
        {{"f.01", "f.02", "f.10", "f.11"}, {2}},  // padded to two
        {{"f.01", "f.12", "f.100"}, {2}},         // a padded set past its padding
        {{"f.1", "f.9", "f.01", "f.12"}, {1, 2}}, // leftovers of a set at width 1
        {{"f.001", "f.01"}, {2, 3}},              // two padded widths
        {{"f.00", "f.01", "f.19"}, {2}},          // numbered from 0
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        Touch(c.names);
        EXPECT_EQ(FragmentWidthsOfSet(Folder().get(), "f"), c.widths)
            << ::testing::PrintToString(c.names);
    }
}

// A merge started from any file of a set works on that set; a name that is a set of its own,
// or no set's file, stays as typed.
TEST_F(SetFiles, AnyFileOfASetOpensThatSet) {
    std::filesystem::create_directories(dir / "frag");
    std::filesystem::create_directories(dir / "own");
    for (const char* name :
         {"frag/big.iso.01", "frag/big.iso.02", "frag/big.iso.tal", "frag/big.iso.sha256",
          "own/log.1", "own/log.1.1", "own/log.1.2", "frag/notes.txt"})
        WriteFile(dir / name, "x");
    const std::string d = dir.string();
    struct Case {
        std::string file, folder;
        std::string openedFile, openedFolder;
        int width;
        bool exact, named;
    };
    const std::vector<Case> cases = {
        {d + "/frag/big.iso.01", "", d + "/frag/big.iso", d + "/frag", 2, true, true},
        {d + "/frag/big.iso.02", "/elsewhere", d + "/frag/big.iso", "/elsewhere", 2, true, true},
        {d + "/frag/big.iso.tal", "", d + "/frag/big.iso", d + "/frag", 0, false, true},
        {d + "/frag/big.iso.sha256", "", d + "/frag/big.iso", d + "/frag", 0, false, true},
        // The restored file itself, typed as the job wants it.
        {d + "/out/big.iso", d + "/frag", d + "/out/big.iso", d + "/frag", 0, false, false},
        // log.1 has fragments of its own: it is a set as typed.
        {d + "/own/log.1", "", d + "/own/log.1", "", 0, false, false},
        // No such fragment on disk, or no set's file at all: left to the job to report.
        {d + "/frag/big.iso.07", "", d + "/frag/big.iso.07", "", 0, false, false},
        {d + "/frag/notes.txt", "", d + "/frag/notes.txt", "", 0, false, false},
        {"", "", "", "", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file + " in \"" + c.folder + "\"");
        const OpenedSet opened = SetOpenedBy(c.file, c.folder);
        EXPECT_EQ(opened.file, c.openedFile);
        EXPECT_EQ(opened.folder, c.openedFolder);
        EXPECT_EQ(opened.fragmentWidth, c.width);
        EXPECT_EQ(opened.exactWidth, c.exact);
        EXPECT_EQ(opened.named, c.named);
    }
}

TEST_F(SetFiles, ALockIsHeldByOneJobPerSetAndGoesWithIt) {
    const UniqueFd folder = Folder();
    int error = 0;
    {
        auto first = SetLock::Take(folder.get(), "s.bin", error);
        ASSERT_TRUE(first) << ErrorText(error);
        EXPECT_TRUE(std::filesystem::exists(dir / ".s.bin.lock"));
        // flock locks belong to the open file, so a second open in this process stands for a
        // second job as another process would.
        EXPECT_FALSE(SetLock::Take(folder.get(), "s.bin", error));
        EXPECT_EQ(error, EWOULDBLOCK);
        EXPECT_TRUE(SetLock::Take(folder.get(), "other.bin", error)) << "another set is free";
    }
    EXPECT_FALSE(std::filesystem::exists(dir / ".s.bin.lock"));
    EXPECT_TRUE(SetLock::Take(folder.get(), "s.bin", error));
}

TEST_F(SetFiles, ALockLeftByAKilledJobIsTakenOverAndAnyNameFitsTheFolder) {
    WriteFile(dir / ".s.bin.lock", "");
    int error = 0;
    EXPECT_TRUE(SetLock::Take(Folder().get(), "s.bin", error));
    const std::string longName(NAME_MAX - 4, 'n');
    const std::string lockName = SetLock::NameFor(longName);
    EXPECT_LE(lockName.size(), std::size_t{NAME_MAX});
    EXPECT_NE(lockName, SetLock::NameFor(longName.substr(1) + "m")) << "long names stay apart";
    EXPECT_TRUE(SetLock::Take(Folder().get(), longName, error)) << ErrorText(error);
}

// Another user, and links, are not to be had under Wine.
#if !defined(_WIN32)
// What another user puts at the lock's name in a folder anyone may write (a shared /tmp)
// neither blocks the job nor sends it anywhere: the job says what it found, locks the whole
// folder instead, and leaves the thing as it was.
class OtherUsersLock : public SetFiles {
  protected:
    void SetUp() override {
        SetFiles::SetUp();
        ASSERT_TRUE(user.Made()) << "needs root, and an unprivileged user made for the test";
        ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
    }
    TestUser user;
};

TEST_F(OtherUsersLock, WhatIsPlantedAtItsNameNeitherBlocksNorRedirects) {
    namespace fs = std::filesystem;
    const fs::path lock = dir / ".s.bin.lock";
    const fs::path victim = dir / "victim";
    struct Case {
        const char* name;
        std::function<void()> plant;
        SetLock::Stranger found;
    } cases[] = {
        {"a link", [&] { fs::create_symlink(victim, lock); }, SetLock::Stranger::Link},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0666), 0); }, SetLock::Stranger::Fifo},
        {"a folder", [&] { fs::create_directory(lock); }, SetLock::Stranger::Folder},
        // A file of theirs is a lock file like any: it locks the set, and stays theirs.
        {"a file", [&] { WriteFile(lock, ""); }, SetLock::Stranger::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(lock);
        WriteFile(victim, "data");
        c.plant();
        GiveTo(lock.string(), user);
        const UniqueFd folder = Folder();
        SetLock::Refusal refusal;
        {
            const std::optional<SetLock> held = SetLock::Take(folder.get(), "s.bin", refusal);
            ASSERT_TRUE(held) << ErrorText(refusal.error);
            EXPECT_EQ(held->Found(), c.found);
            // Still one job at a time on the set.
            EXPECT_FALSE(SetLock::Take(folder.get(), "s.bin", refusal));
            EXPECT_EQ(refusal.error, EWOULDBLOCK);
        }
        struct stat there {};
        ASSERT_EQ(::lstat(lock.c_str(), &there), 0) << "left where it was";
        EXPECT_EQ(there.st_uid, user.Uid());
        EXPECT_EQ(ReadFile(victim), "data");
        EXPECT_TRUE(SetLock::Take(folder.get(), "s.bin", refusal)) << "and free again";
    }
}

// A job of another user's that holds the set is told as such, with the user's name.
TEST_F(OtherUsersLock, ALockAnotherUsersJobHoldsIsToldWithTheirName) {
    int ready[2], release[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(user.Gid()) != 0 || ::setuid(user.Uid()) != 0)
            ::_exit(2);
        const UniqueFd folder = OpenFolderForLookups(dir.string());
        int error = 0;
        const std::optional<SetLock> held = SetLock::Take(folder.get(), "s.bin", error);
        if (!held) ::_exit(3);
        char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) ::_exit(4);
        // Held until the test lets go, or ends.
        [[maybe_unused]] const ssize_t got = ::read(release[0], &byte, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    EXPECT_TRUE(WaitFor("the other user's job to hold the set", [&] {
        struct pollfd p {
            ready[0], POLLIN, 0
        };
        return ::poll(&p, 1, 0) == 1;
    }));
    SetLock::Refusal refusal;
    EXPECT_FALSE(SetLock::Take(Folder().get(), "s.bin", refusal));
    EXPECT_EQ(refusal.error, EWOULDBLOCK);
    EXPECT_EQ(refusal.holder, user.Name());
    ::close(release[1]);
    int status = 0;
    EXPECT_TRUE(WaitForExit("the other user's job", child, &status));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ::close(ready[0]);
    EXPECT_TRUE(SetLock::Take(Folder().get(), "s.bin", refusal)) << ErrorText(refusal.error);
}

// A user who may read the folder but not write it still locks the set: merging and verifying
// from read-only media go on, and a second job on the set is kept out all the same.
TEST_F(OtherUsersLock, AFolderTheUserMayNotWriteIsLockedWithoutAFile) {
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    ActingAs acting(user);
    ASSERT_TRUE(acting.Acting());
    const UniqueFd folder = Folder();
    SetLock::Refusal refusal;
    const std::optional<SetLock> held = SetLock::Take(folder.get(), "s.bin", refusal);
    ASSERT_TRUE(held) << ErrorText(refusal.error);
    EXPECT_FALSE(std::filesystem::exists(dir / ".s.bin.lock"));
    EXPECT_FALSE(SetLock::Take(folder.get(), "s.bin", refusal));
    EXPECT_EQ(refusal.error, EWOULDBLOCK);
}

TEST_F(SetFiles, TheRecordOfAnUnfinishedSplitIsWrittenOverALinkNeverThroughIt) {
    WriteFile(dir / "victim", "data");
    std::filesystem::create_symlink(dir / "victim", dir / "s.bin.partial");
    const UniqueFd folder = Folder();
    for (const bool durable : {false, true}) {
        const PartialRecord record{12345, 1024, 2, {}};
        ASSERT_EQ(record.Write(folder.get(), "s.bin", durable), 0);
        EXPECT_TRUE(PartialRecord::Exists(folder.get(), "s.bin"));
        EXPECT_FALSE(std::filesystem::is_symlink(dir / "s.bin.partial"));
        EXPECT_NE(ReadFile(dir / "s.bin.partial").find("source size 12345\n"), std::string::npos);
    }
    EXPECT_EQ(ReadFile(dir / "victim"), "data");
    EXPECT_EQ(PartialRecord::Remove(folder.get(), "s.bin"), 0);
    EXPECT_FALSE(PartialRecord::Exists(folder.get(), "s.bin"));
    EXPECT_EQ(PartialRecord::Remove(folder.get(), "s.bin"), 0) << "gone already is gone";
}

// A listing takes names only, never "." or "..", through a descriptor of its own: two in a row
// of one held folder see the same names, and a folder past the bound stops the listing with
// an error rather than growing it.
TEST_F(SetFiles, AFolderIsListedByNameWithinABound) {
    Touch({"a", "b", "c", "d", "e"});
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_symlink(dir / "missing", dir / "link");
    const UniqueFd held = Folder();
    std::vector<std::string> expected = {"a", "b", "c", "d", "e", "link", "sub"};
    for (int round = 0; round < 2; ++round) {
        FolderListing listing = ListFolder(held.get());
        EXPECT_EQ(listing.error, 0);
        std::sort(listing.names.begin(), listing.names.end());
        EXPECT_EQ(listing.names, expected) << "round " << round;
    }
    const FolderListing bounded = ListFolder(held.get(), 3);
    EXPECT_EQ(bounded.error, E2BIG);
    EXPECT_EQ(bounded.names.size(), 3u);
    const FolderListing exact = ListFolder(held.get(), expected.size());
    EXPECT_EQ(exact.error, 0);
    EXPECT_EQ(exact.names.size(), expected.size());
    const UniqueFd file(::open((dir / "a").c_str(), O_RDONLY | O_CLOEXEC));
    const FolderListing notFolder = ListFolder(file.get());
    EXPECT_EQ(notFolder.error, ENOTDIR);
    EXPECT_TRUE(notFolder.names.empty());
}

#endif // !_WIN32

} // namespace
} // namespace ravelin::test
