// SPDX-License-Identifier: GPL-3.0-or-later
// ravelin-cli started the way scripts and services start it: standard streams closed, no
// terminal, stopped by SIGTERM or SIGINT while a question waits.
#include "tests/cli/exec_cli.h"
#include "tests/support/deadline.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/job_fixture.h"
#include "tests/support/test_user.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

struct Child {
    pid_t pid = -1;
    int input = -1; // its standard input, held open so that no question ends by itself
    int errors = -1;
};

// Starts ravelin-cli in `cwd`. `closed` lists the standard descriptors it starts without;
// the others are pipes. With `user` it runs as that user, without root's groups.
Child Start(const std::vector<std::string>& args, const fs::path& cwd,
            const std::vector<int>& closed = {}, const TestUser* user = nullptr) {
    int in[2], err[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(err), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(err[1], 1);
        ::dup2(err[1], 2);
        for (int fd : {in[0], in[1], err[0], err[1]})
            ::close(fd);
        for (int fd : closed)
            ::close(fd);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        if (user && (::setgroups(0, nullptr) != 0 || ::setgid(user->Gid()) != 0 ||
                     ::setuid(user->Uid()) != 0))
            ::_exit(125);
        ExecCli(args);
    }
    ::close(in[0]);
    ::close(err[1]);
    return {pid, in[1], err[0]};
}

// Reads the child's messages until `marker` shows, they end or the wait limit has passed.
std::string WaitForText(const Child& child, const std::string& marker) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + WaitLimit;
    while (text.find(marker) == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd fd{child.errors, POLLIN, 0};
        if (::poll(&fd, 1, 100) <= 0) continue;
        char chunk[4096];
        const ssize_t n = ::read(child.errors, chunk, sizeof chunk);
        if (n <= 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return text;
}

// The exit status, or 128 + signal; -1 when it did not end within the wait limit (it is
// killed, and the test fails).
int ExitStatus(Child& child) {
    int status = 0;
    const ::testing::AssertionResult ended = WaitForExit("ravelin-cli", child.pid, &status);
    for (int fd : {child.input, child.errors})
        if (fd >= 0) ::close(fd);
    if (!ended) {
        ADD_FAILURE() << ended.message();
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class CliHostileTest : public JobFixture {
  protected:
    void SetUp() override {
        JobFixture::SetUp();
        ::chmod(dir.c_str(), 0755);
        fs::create_directory(dir / "frag");
        for (int n = 1; n <= 3; ++n)
            WriteFile(dir / "frag" / ("big.zip." + std::to_string(n)), PatternBytes(5000, n));
        whole = PatternBytes(5000, 1) + PatternBytes(5000, 2) + PatternBytes(5000, 3);
    }
    std::string whole;
};

// With standard input closed a question takes its give-up answer at once; with all three
// closed, nothing the program says can land in the files of the job.
TEST_F(CliHostileTest, ClosedStandardStreamsNeitherHangNorReachTheJobsFiles) {
    WriteFile(dir / "big.zip", "precious");
    auto before = Snapshot(dir);
    Child child = Start({"big.zip", "frag", "0", "/MERGE"}, dir, {0});
    EXPECT_EQ(ExitStatus(child), 1);
    EXPECT_THAT(Changed(before, Snapshot(dir)), IsEmpty());

    fs::remove(dir / "big.zip");
    before = Snapshot(dir);
    child = Start({"big.zip", "frag", "0", "/MERGE", "/MOVE"}, dir, {0, 1, 2});
    EXPECT_EQ(ExitStatus(child), 0);
    EXPECT_TRUE(ReadFile(dir / "big.zip") == whole);
    EXPECT_THAT(Changed(before, Snapshot(dir)),
                ElementsAre("big.zip", "frag/big.zip.1", "frag/big.zip.2", "frag/big.zip.3"));
}

// A link or a FIFO another user put at the set's lock name in a folder anyone may write
// neither blocks a merge nor sends it anywhere: it says what it found and merges. A user who
// may read the fragment folder but not write it merges and verifies from it all the same.
TEST_F(CliHostileTest, WhatAnotherUserPutsAtTheLockNeitherBlocksNorMisleadsAMerge) {
    TestUser user;
    ASSERT_TRUE(user.Made()) << "needs root, and an unprivileged user made for the test";
    ASSERT_EQ(::chmod((dir / "frag").c_str(), 01777), 0);
    const fs::path lock = dir / "frag" / ".big.zip.lock";
    WriteFile(dir / "victim", "root's");
    struct Planted {
        const char* name;
        std::function<void()> plant;
        const char* found;
    } cases[] = {
        {"a link", [&] { fs::create_symlink(dir / "victim", lock); }, "a symbolic link"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lock.c_str(), 0666), 0); }, "a FIFO"},
    };
    for (const Planted& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir / "big.zip");
        fs::remove(lock);
        c.plant();
        GiveTo(lock.string(), user);
        Child child = Start({"merge", "frag/big.zip"}, dir);
        const std::string text = WaitForText(child, "\x01");
        EXPECT_EQ(ExitStatus(child), 0) << text;
        EXPECT_THAT(text, HasSubstr(std::string("is no lock file but ") + c.found)) << text;
        EXPECT_THAT(text, ::testing::Not(HasSubstr("in use"))) << text;
        EXPECT_TRUE(ReadFile(dir / "big.zip") == whole);
        EXPECT_TRUE(fs::is_symlink(lock) || fs::is_fifo(lock)) << "left where it was";
        EXPECT_EQ(ReadFile(dir / "victim"), "root's");
    }

    fs::remove(lock);
    ASSERT_EQ(::chmod((dir / "frag").c_str(), 0755), 0);
    fs::create_directory(dir / "mine");
    GiveTo((dir / "mine").string(), user);
    Child merge = Start({"merge", "-o", "mine/big.zip", "frag/big.zip"}, dir, {}, &user);
    const std::string merged = WaitForText(merge, "\x01");
    EXPECT_EQ(ExitStatus(merge), 0) << merged;
    EXPECT_TRUE(ReadFile(dir / "mine" / "big.zip") == whole);
    // Status 1 only because the set has no checksums to check its contents by.
    Child verify = Start({"verify", "frag/big.zip"}, dir, {}, &user);
    const std::string verified = WaitForText(verify, "\x01");
    EXPECT_EQ(ExitStatus(verify), 1) << verified;
    EXPECT_THAT(verified, HasSubstr("All 3 fragments are there")) << verified;
    EXPECT_FALSE(fs::exists(lock));
}

// SIGTERM, or SIGINT without a terminal to confirm it, stops the job whatever the waiting
// box's give-up button means to it: Cancel, Abort (which alone would let the merge go on),
// No, or a prompt's Ready.
TEST_F(CliHostileTest, SigtermOrSigintDuringAnyQuestionEndsTheJob) {
    const TestUser user;
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string marker;
        std::function<void()> prepare;
        std::vector<std::string> changed; // by the job, under dir
        std::function<void()> check;
        bool asUser = false;
        std::string answers; // typed before the question that waits
    } cases[] = {
        {"Retry/Cancel",
         {"big.zip", "frag", "0", "/MERGE"},
         "Do you want to try again?",
         [&] { WriteFile(dir / "big.zip", "precious"); },
         {},
         [] {},
         false,
         ""},
        {"Abort/Retry/Ignore",
         {"out/big.zip", "frag", "0", "/MERGE", "/MOVE"},
         "Press Ignore",
         [&] {
             fs::create_directory(dir / "out");
             GiveTo(dir / "out", user);
         },
         // The merge's record stays beside the target it did not finish.
         {"out/big.zip", "out/big.zip.partial"},
         [&] {
             // The fragments are removed in a batch once the target holds them all: the
             // question about fragment 1 comes with all three appended, and every one stays.
             EXPECT_TRUE(ReadFile(dir / "out" / "big.zip") == whole);
         },
         true,
         ""},
        {"Yes/No",
         {"big.zip", "drive", "FLOPPY", "/SPLIT"},
         "Floppy",
         [&] {
             WriteFile(dir / "big.zip", whole);
             fs::create_directory(dir / "drive");
         },
         {},
         [] {},
         false,
         "\nOK\n"},
        {"a prompt",
         {"big.zip", "drive", "FLOPPY", "/MERGE"},
         "Name (empty keeps it)?",
         [&] { fs::create_directory(dir / "drive"); },
         {},
         [] {},
         false,
         ""},
    };
    for (const int signal : {SIGTERM, SIGINT}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (signal == SIGTERM ? ", SIGTERM" : ", SIGINT"));
            if (c.asUser && !user.Made()) {
                std::printf("skipped %s: needs root, and an unprivileged user made for it\n",
                            c.what);
                continue;
            }
            fs::remove_all(dir / "frag");
            fs::remove_all(dir / "drive");
            fs::remove_all(dir / "out");
            fs::remove(dir / "big.zip");
            SetUp();
            c.prepare();
            const auto before = Snapshot(dir);
            Child child = Start(c.args, dir, {}, c.asUser ? &user : nullptr);
            EXPECT_EQ(::write(child.input, c.answers.data(), c.answers.size()),
                      static_cast<ssize_t>(c.answers.size()));
            const std::string said = WaitForText(child, c.marker);
            ::kill(child.pid, signal);
            EXPECT_EQ(ExitStatus(child), 128 + signal);
            EXPECT_EQ(Changed(before, Snapshot(dir)), c.changed);
            c.check();
            // A question that did not come would be waited for in vain in every case after.
            ASSERT_THAT(said, HasSubstr(c.marker));
        }
    }
}

// Root's jobs in a world-writable folder with the sticky bit, where another user plants things
// at the names they write.
class CliSharedFolderTest : public JobFixture {
  protected:
    void SetUp() override {
        JobFixture::SetUp();
        ASSERT_TRUE(user.Made()) << "needs root, and an unprivileged user made for the test";
        ::chmod(dir.c_str(), 0755);
        shared = dir / "shared";
        fs::create_directory(shared);
        ::chmod(shared.c_str(), 01777);
    }
    ShellRun Cli(const fs::path& in, const std::string& arguments) {
        return RunShell("cd '" + in.string() + "' && " + RAVELIN_CLI + " " + arguments + " 2>&1");
    }
    static struct stat LookAt(const fs::path& path) {
        struct stat info {};
        EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
        return info;
    }
    TestUser user;
    fs::path shared;
};

// The user links the repair's temporary name of a missing fragment to a file of root's: repair,
// and the merge that repairs in passing, rebuild the fragment as a file of root's own and
// leave the link and the file it points to as they were.
TEST_F(CliSharedFolderTest, RepairNeverWritesThroughALinkAtItsTemporaryName) {
    const std::string bytes = PatternBytes(10 * 4096, 6);
    const fs::path victim = dir / "roots-file";
    for (const std::string how : {"repair shared/src", "merge -c -y -o merged shared/src"}) {
        SCOPED_TRACE(how);
        fs::remove_all(shared);
        fs::create_directory(shared);
        ::chmod(shared.c_str(), 01777);
        WriteFile(dir / "src", bytes);
        ShellRun run = Cli(dir, "split -q --recovery 2 -b 4K src shared");
        ASSERT_EQ(run.status, 0) << run.output;
        const std::string fourth = ReadFile(shared / "src.04");
        fs::remove(shared / "src.04");
        WriteFile(victim, "root's own");
        ::chmod(victim.c_str(), 0600);
        const fs::path link = shared / ".src.04.rebuilding";
        fs::create_symlink(victim, link);
        GiveTo(link, user);
        run = Cli(dir, how);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(ReadFile(victim), "root's own");
        std::error_code noLink;
        EXPECT_EQ(fs::read_symlink(link, noLink), victim);
        const struct stat rebuilt = LookAt(shared / "src.04");
        EXPECT_TRUE(S_ISREG(rebuilt.st_mode));
        EXPECT_EQ(rebuilt.st_uid, 0u);
        EXPECT_EQ(ReadFile(shared / "src.04"), fourth);
        if (how.rfind("merge", 0) == 0) {
            EXPECT_TRUE(ReadFile(dir / "merged") == bytes);
        }
        fs::remove(dir / "merged");
    }
}

// An empty file of mode 0666 that the user planted, and holds open, at a merge's target or at
// a split's first fragment: the job's file is a new one of root's, mode 0600 as its source,
// that the user can neither read nor remove. With --move the source goes, and the set holds it.
TEST_F(CliSharedFolderTest, AnEmptyFilePlantedAtAnOutputsNameIsNeverWrittenInto) {
    const std::string secret = PatternBytes(3 * 1024 + 7, 8);
    const fs::path source = dir / "secret.bin";
    const fs::path frag = dir / "frag";
    const struct {
        const char* what;
        fs::path planted;
        fs::path in;
        std::string arguments;
    } cases[] = {
        {"merge -c", shared / "secret.bin", shared, "merge -c ../frag/secret.bin"},
        {"split -y --move", shared / "secret.bin.1", dir,
         "split -y --move -b 1K secret.bin shared"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(shared))
            fs::remove_all(entry.path());
        fs::remove_all(frag);
        fs::create_directory(frag);
        WriteFile(source, secret);
        ::chmod(source.c_str(), 0600);
        ShellRun run = Cli(dir, "split -q -c -b 1K secret.bin frag");
        ASSERT_EQ(run.status, 0) << run.output;
        WriteFile(c.planted, "");
        ::chmod(c.planted.c_str(), 0666);
        GiveTo(c.planted, user);
        const int held = ::open(c.planted.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        const ino_t plantedInode = LookAt(c.planted).st_ino;
        run = Cli(c.in, c.arguments);
        EXPECT_EQ(run.status, 0) << run.output;
        const struct stat made = LookAt(c.planted);
        EXPECT_NE(made.st_ino, plantedInode);
        EXPECT_EQ(made.st_uid, 0u);
        EXPECT_EQ(made.st_mode & 07777, 0600u);
        char got[16];
        EXPECT_EQ(::pread(held, got, sizeof got, 0), 0);
        ::close(held);
        {
            const ActingAs acting(user);
            ASSERT_TRUE(acting.Acting());
            EXPECT_NE(::unlink(c.planted.c_str()), 0);
        }
        if (c.arguments.rfind("merge", 0) == 0) {
            EXPECT_TRUE(ReadFile(c.planted) == secret);
        } else {
            EXPECT_FALSE(fs::exists(source));
            run = Cli(dir, "merge -o restored.bin shared/secret.bin");
            EXPECT_EQ(run.status, 0) << run.output;
            EXPECT_TRUE(ReadFile(dir / "restored.bin") == secret);
            fs::remove(dir / "restored.bin");
        }
    }
}

} // namespace
} // namespace ravelin::test
