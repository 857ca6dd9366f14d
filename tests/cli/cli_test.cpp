// SPDX-License-Identifier: GPL-3.0-or-later
// ravelin-cli itself, run as a user or a script runs it.
#include "tests/support/job_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

struct CliRun {
    int status = -1; // exit status, or 128 + signal
    std::string out, err;
};

// Runs ravelin-cli in `cwd` with `input` on its standard input (closed after it). When
// `whileRunning` is given it is called, with the child's pid, once the child has started.
CliRun RunCli(const std::vector<std::string>& args, const std::string& input, const fs::path& cwd,
              const std::function<void(pid_t)>& whileRunning = nullptr) {
    int in[2], out[2], err[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(err), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            ::close(fd);
        if (::chdir(cwd.c_str()) != 0) ::_exit(126);
        std::vector<char*> argv{const_cast<char*>(RAVELIN_CLI)};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(RAVELIN_CLI, argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    [[maybe_unused]] ssize_t written = ::write(in[1], input.data(), input.size());
    ::close(in[1]);
    if (whileRunning) whileRunning(pid);
    CliRun run;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        ::poll(fds, 2, -1);
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char chunk[4096];
            const ssize_t n = ::read(fds[i].fd, chunk, sizeof chunk);
            if (n <= 0) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? run.out : run.err).append(chunk, static_cast<std::size_t>(n));
            }
        }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Until the job has made `path`, or a minute has passed (the check after it then fails).
void WaitFor(const fs::path& path) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (!fs::exists(path) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(1ms);
}

class CliTest : public JobFixture {};

TEST_F(CliTest, SplitsTheWorkedExample) {
    WriteFile(dir / "big.zip", PatternBytes(1'000'000));
    const CliRun run = RunCli({"big.zip", "frag", "100", "/SPLIT", "/TEST"}, "", dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, ""); // no terminal: no status line, and no question was needed
    EXPECT_EQ(fs::file_size(dir / "frag" / "big.zip.01"), 102'400u);
    EXPECT_EQ(fs::file_size(dir / "frag" / "big.zip.10"), 78'400u);
    EXPECT_EQ(fs::file_size(dir / "frag" / "big.zip.tal"), 93u);
    // /QUIT is accepted and changes nothing.
    fs::remove_all(dir / "frag");
    EXPECT_EQ(RunCli({"big.zip", "frag", "100", "/split", "/quit"}, "", dir).status, 0);
}

// Status 0 only for a set that is complete and intact; a merge that stops at a gap says so
// and ends with 1.
TEST_F(CliTest, VerifyAndAMergeWithAGapTellTheirOutcomeByTheExitStatus) {
    WriteFile(dir / "big.zip", PatternBytes(300'000));
    ASSERT_EQ(RunCli({"big.zip", "frag", "100", "/SPLIT", "/TEST"}, "", dir).status, 0);
    CliRun run = RunCli({"big.zip", "frag", "0", "/VERIFY"}, "", dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("All 3 fragments are present and intact."));

    fs::remove(dir / "frag" / "big.zip.2");
    run = RunCli({"big.zip", "frag", "0", "/verify"}, "", dir);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr("No  2: missing"));

    fs::remove(dir / "frag" / "big.zip.sha256");
    fs::remove(dir / "frag" / "big.zip.tal");
    fs::remove(dir / "big.zip");
    run = RunCli({"big.zip", "frag", "0", "/MERGE"}, "", dir);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr("The file fragment No 2 is missing"));
    EXPECT_EQ(fs::file_size(dir / "big.zip"), 102'400u); // fragment 1, as before
}

TEST_F(CliTest, UsageHelpAndVersion) {
    CliRun run = RunCli({"big.zip", "frag", "100"}, "", dir);
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("Usage: ravelin-cli FILE FOLDER SIZE SWITCHES..."));
    EXPECT_EQ(run.out, "");
    run = RunCli({"--help"}, "", dir);
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.out, HasSubstr("/MERGE"));
    run = RunCli({"--version"}, "", dir);
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.out, HasSubstr("ravelin-cli " RAVELIN_VERSION));
}

TEST_F(CliTest, BoxesAreAnsweredFromStandardInput) {
    WriteFile(dir / "big.zip", PatternBytes(5000));
    fs::create_directory(dir / "frag");
    const std::string question = "\nError  - Ravelin\n   Error creating fragment file No 2:  \n   "
                                 "File already exists  \n   Do you want to try again?\n"
                                 "Retry/Cancel [Retry]? ";
    struct Case {
        std::string input;
        int status;
        int asked;
        bool replaced;
    } cases[] = {
        {"", 1, 1, false},        // end of input gives up
        {"c\n", 1, 1, false},     // first letter, any case
        {"RETRY\n", 0, 1, true},  // the whole name
        {"what\n\n", 0, 2, true}, // an unknown answer asks again; empty takes the default
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "frag");
        fs::create_directory(dir / "frag");
        WriteFile(dir / "frag" / "big.zip.2", "old");
        const CliRun run = RunCli({"big.zip", "frag", "1", "/SPLIT"}, c.input, dir);
        EXPECT_EQ(run.status, c.status) << c.input;
        EXPECT_EQ(run.err.find(question), 0u) << run.err;
        int asked = 0;
        for (auto at = run.err.find("Retry/Cancel [Retry]? "); at != std::string::npos;
             at = run.err.find("Retry/Cancel [Retry]? ", at + 1))
            ++asked;
        EXPECT_EQ(asked, c.asked) << run.err;
        EXPECT_EQ(ReadFile(dir / "frag" / "big.zip.2") != "old", c.replaced) << c.input;
    }
}

TEST_F(CliTest, BadSizeIsRefused) {
    WriteFile(dir / "big.zip", PatternBytes(5000));
    const CliRun run = RunCli({"big.zip", "frag", "abc", "/SPLIT"}, "", dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err,
                HasSubstr("Error  - Ravelin\n     Incorrect  fragment  size  \nOK [OK]? "));
    EXPECT_FALSE(fs::exists(dir / "frag"));
}

// Without a terminal on standard input, SIGINT and SIGTERM are a confirmed Stop.
TEST_F(CliTest, SignalsStopTheJobAndKeepWhatWasWritten) {
    const fs::path source = dir / "big.bin";
    // Sparse: nothing like its size is written before the Stop. 16,384 fragments of 1 MiB;
    // however slowly this test is scheduled, the job cannot reach its end first.
    WriteFile(source, "");
    fs::resize_file(source, 16ull << 30);
    for (int signal : {SIGINT, SIGTERM}) {
        const fs::path folder = dir / ("f" + std::to_string(signal));
        const CliRun run =
            RunCli({"big.bin", folder.filename().string(), "1024", "/SPLIT", "/MOVE"}, "", dir,
                   [&](pid_t pid) {
                       while (!fs::exists(folder / "big.bin.00002"))
                           std::this_thread::sleep_for(1ms);
                       ::kill(pid, signal);
                   });
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(fs::exists(source));
        EXPECT_EQ(fs::file_size(folder / "big.bin.00001"), 1u << 20);
        EXPECT_FALSE(fs::exists(folder / "big.bin.16384")); // stopped, not finished
    }
}

// In a terminal, Ctrl+C asks as the window's Stop button does.
TEST_F(CliTest, CtrlCInATerminalAsksBeforeStopping) {
    const fs::path source = dir / "big.bin";
    WriteFile(source, "");
    fs::resize_file(source, 16ull << 30);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::execl(RAVELIN_CLI, RAVELIN_CLI, "big.bin", "frag", "1024", "/SPLIT", nullptr);
        ::_exit(127);
    }
    std::string screen;
    auto readUntil = [&](const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (screen.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd fd{master, POLLIN, 0};
            if (::poll(&fd, 1, 100) > 0) {
                char chunk[4096];
                const ssize_t n = ::read(master, chunk, sizeof chunk);
                if (n <= 0) break;
                screen.append(chunk, static_cast<std::size_t>(n));
            }
        }
        return screen.find(text) != std::string::npos;
    };
    WaitFor(dir / "frag" / "big.bin.00002");
    EXPECT_TRUE(readUntil("Total:")) << screen; // the status line on the terminal
    ASSERT_EQ(::write(master, "\x03", 1), 1);
    EXPECT_TRUE(readUntil("Stop - Ravelin\r\n    Do you wish to cancel this operation?  \r\nYes/No "
                          "[Yes]? "))
        << screen;
    ASSERT_EQ(::write(master, "y\n", 2), 2);
    readUntil("\x04"); // to the end of its output
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_FALSE(fs::exists(dir / "frag" / "big.bin.16384")); // stopped, not finished
}

} // namespace
} // namespace ravelin::test

namespace ravelin::test {
namespace {

// Removable-disk mode from a script: each prompt takes a name line and a button line.
TEST_F(CliTest, PromptsOfRemovableDiskModeAreAnsweredFromStandardInput) {
    const std::string original = PatternBytes(300'000);
    WriteFile(dir / "big.zip", original);
    fs::create_directory(dir / "drive");
    // First-disk prompt: keep the name, OK; the folder is no removable drive: Yes.
    CliRun run = RunCli({"big.zip", "drive", "floppy", "/SPLIT", "/TEST"}, "\nOK\ny\n", dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("\nChange disk - Ravelin\nStarting to split the source file "
                                   "into the fragments\n"));
    EXPECT_THAT(run.err, HasSubstr("Size left:  292 KB\nNew fragment name: " +
                                   (dir / "drive" / "big.zip.1").string() + "\n"));
    EXPECT_THAT(run.err, HasSubstr("OK/Cancel [OK]? OK\n"));
    EXPECT_EQ(ReadFile(dir / "drive" / "big.zip.1"), original);

    // Merge: fragment 1 proposed and taken; then Ready; then the checksum file, Load.
    fs::rename(dir / "big.zip", dir / "original.zip");
    run = RunCli({"big.zip", "drive", "FLOPPY", "/MERGE", "/TEST"}, "\nc\n\nready\n\nl\n\n", dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("Now we are starting to restore the source file.\nInsert the "
                                   "disk with fragment  No 1  and press Continue,\n"));
    EXPECT_THAT(run.err, HasSubstr("Continue/Ready [Continue]? Ready\n"));
    EXPECT_THAT(run.err, HasSubstr("\nInsert the disk - Ravelin\nNow we will load the file of "
                                   "checksums.\n"));
    EXPECT_THAT(run.err, HasSubstr("Check result\n   Check sums of the file fragments are equal  "
                                   "\n   to check sums which were read from the file.  \n"));
    EXPECT_EQ(ReadFile(dir / "big.zip"), original);

    // At the end of input the first prompt takes its second button: nothing is made.
    fs::remove_all(dir / "drive");
    fs::create_directory(dir / "drive");
    run = RunCli({"original.zip", "drive", "FLOPPY", "/SPLIT"}, "", dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(fs::is_empty(dir / "drive"));
}

} // namespace
} // namespace ravelin::test
