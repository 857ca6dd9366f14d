// SPDX-License-Identifier: GPL-3.0-or-later
// ravelin-cli itself, run as a user or a script runs it.
#include "core/control/version.h"
#include "tests/cli/exec_cli.h"
#include "tests/support/deadline.h"
#include "tests/support/disk_drive.h"
#include "tests/support/fragment_name.h"
#include "tests/support/job_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

struct CliRun {
    int status = -1; // exit status, or 128 + signal
    std::string out, err;
};

// Runs ravelin-cli in `cwd` with `input` on its standard input (closed after it). When
// `whileRunning` is given it is called, with the child's pid, once the child has started.
// A program that exits without reading its input (a refused option, -n) may close the pipe
// before the test has written to it: that EPIPE is no fault, and its SIGPIPE must not end the
// test program. The signal is blocked only for this thread and only for the write, so the
// program under test still starts with SIGPIPE at its default.
void WriteUnlessClosed(int fd, const std::string& input) {
    sigset_t pipe, old;
    ::sigemptyset(&pipe);
    ::sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, &old);
    const ssize_t written = ::write(fd, input.data(), input.size());
    if (written < 0 && errno == EPIPE) {
        const timespec now{};
        ::sigtimedwait(&pipe, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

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
        ExecCli(args);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    WriteUnlessClosed(in[1], input);
    ::close(in[1]);
    if (whileRunning) whileRunning(pid);
    CliRun run;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    const auto end = std::chrono::steady_clock::now() + WaitLimit;
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left <= 0ms) break;
        if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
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
    std::string command = "ravelin-cli";
    for (const std::string& a : args)
        command += " " + a;
    if (open > 0) {
        ADD_FAILURE() << TimedOut("the output of " + command + " to end", WaitLimit).message();
        for (const pollfd& fd : fds)
            if (fd.fd >= 0) ::close(fd.fd);
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    EXPECT_TRUE(WaitForExit(command, pid, &status));
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// Once the job has made `path`.
::testing::AssertionResult Appears(const fs::path& path) {
    return WaitFor(path.filename().string(), [&] { return fs::exists(path); });
}

ino_t InodeOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// `count` MiB, each unlike the others: a fragment of 1 MiB written twice or out of place shows.
void WriteDistinctMebibytes(const fs::path& path, unsigned count) {
    std::ofstream out(path, std::ios::binary);
    for (unsigned i = 0; i < count; ++i) {
        const std::string bytes = PatternBytes(1 << 20, i);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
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

// Status 0 only for a set that is complete and intact, in either form and by any of the set's
// names; a merge that stops at a gap says so and ends with 1.
TEST_F(CliTest, VerifyAndAMergeWithAGapTellTheirOutcomeByTheExitStatus) {
    WriteFile(dir / "big.zip", PatternBytes(300'000));
    ASSERT_EQ(RunCli({"split", "-q", "-c", "-b", "100K", "big.zip", "frag"}, "", dir).status, 0);
    const std::vector<std::vector<std::string>> verifies = {{"big.zip", "frag", "0", "/VERIFY"},
                                                            {"verify", "frag/big.zip"},
                                                            {"verify", "frag/big.zip.1"},
                                                            {"verify", "frag/big.zip.sha256"}};
    for (const auto& args : verifies) {
        const CliRun run = RunCli(args, "", dir);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_THAT(run.err, HasSubstr("ravelin-cli: big.zip: All 3 fragments are present and "
                                       "intact.\n"));
    }
    CliRun run = RunCli({"verify", "-q", "frag/big.zip"}, "", dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");

    // Two aligned words swapped in fragment 2: the pair cannot see it, the SHA-256 does.
    std::string second = ReadFile(dir / "frag" / "big.zip.2");
    std::swap_ranges(second.begin() + 400, second.begin() + 404, second.begin() + 800);
    ASSERT_NE(second, ReadFile(dir / "frag" / "big.zip.2"));
    WriteFile(dir / "frag" / "big.zip.2", second);
    for (const auto& args : verifies) {
        run = RunCli(args, "", dir);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_THAT(run.err, HasSubstr("No 2: SHA-256 differs"));
        EXPECT_THAT(run.err, Not(HasSubstr("No 1:")));
    }
    // Quiet hides no fault.
    run = RunCli({"verify", "-q", "frag/big.zip"}, "", dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("No 2: SHA-256 differs"));

    fs::remove(dir / "frag" / "big.zip.2");
    run = RunCli({"big.zip", "frag", "0", "/verify"}, "", dir);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr("No 2: missing"));

    fs::remove(dir / "frag" / "big.zip.sha256");
    fs::remove(dir / "frag" / "big.zip.tal");
    fs::remove(dir / "big.zip");
    run = RunCli({"big.zip", "frag", "0", "/MERGE"}, "", dir);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr("The file fragment No 2 is missing"));
    EXPECT_EQ(fs::file_size(dir / "big.zip"), 102'400u); // fragment 1, as before
}

// A merge that stopped at a missing fragment goes on with --resume once the fragment is there,
// as a user joining a download as it arrives does; without --resume the target is an existing
// file, and the question about it stays. The joined file gets the source's time.
TEST_F(CliTest, AMergeLeftAtAGapGoesOnWithResumeOnceTheFragmentIsThere) {
    WriteDistinctMebibytes(dir / "big.bin", 5);
    const timespec cut{978307200, 0};
    const timespec times[2] = {cut, cut};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "big.bin").c_str(), times, 0), 0);
    ASSERT_EQ(RunCli({"split", "-q", "-c", "-b", "1M", "big.bin", "f"}, "", dir).status, 0);
    const std::string bytes = ReadFile(dir / "big.bin");
    fs::remove(dir / "big.bin");
    fs::rename(dir / "f" / "big.bin.3", dir / "later");

    CliRun run = RunCli({"merge", "-c", "-y", "f/big.bin"}, "", dir);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr("The file fragment No 3 is missing"));
    ASSERT_EQ(fs::file_size(dir / "big.bin"), 2u << 20);
    fs::rename(dir / "later", dir / "f" / "big.bin.3");

    run = RunCli({"merge", "-c", "f/big.bin"}, "", dir);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_THAT(run.err, HasSubstr("Can't create the target file"));
    EXPECT_EQ(fs::file_size(dir / "big.bin"), 2u << 20);

    const ino_t was = InodeOf(dir / "big.bin");
    run = RunCli({"merge", "-c", "--resume", "f/big.bin"}, "", dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("The SHA-256 of the rebuilt file matches."));
    EXPECT_EQ(InodeOf(dir / "big.bin"), was);
    EXPECT_TRUE(ReadFile(dir / "big.bin") == bytes);
    EXPECT_FALSE(fs::exists(dir / "big.bin.partial"));
    struct stat info {};
    ASSERT_EQ(::stat((dir / "big.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, cut.tv_sec);
}

// -q silences what its help says, the messages that only inform, and no more: a merge whose
// sums all match and a split say nothing, a check that finds a fault still says so.
TEST_F(CliTest, QuietSilencesTheMessagesThatOnlyInformAsItsHelpSays) {
    const CliRun help = RunCli({"--help"}, "", dir);
    EXPECT_THAT(help.out, HasSubstr("  -q, --quiet           show no progress line and no message "
                                    "that only\n                          informs"));
    EXPECT_THAT(help.out, Not(HasSubstr("success message")));
    WriteFile(dir / "big.zip", PatternBytes(300'000));
    CliRun run = RunCli({"split", "-q", "-c", "-b", "100K", "big.zip", "frag"}, "", dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err + run.out, "");
    fs::remove(dir / "big.zip");
    run = RunCli({"merge", "-c", "frag/big.zip"}, "", dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("Check sums of the file fragments are equal"));
    fs::remove(dir / "big.zip");
    run = RunCli({"merge", "-q", "-c", "frag/big.zip"}, "", dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err + run.out, "");
    fs::remove(dir / "big.zip");
    WriteFile(dir / "frag" / "big.zip.2", "changed");
    run = RunCli({"merge", "-q", "-c", "frag/big.zip"}, "", dir);
    EXPECT_EQ(run.status, 1);
    // A warning still shows: the damaged fragment is named.
    EXPECT_THAT(run.err, HasSubstr("Ravelin found CRC error for fragments No 2"));
}

TEST_F(CliTest, AUsageErrorEndsWithStatusTwoAndHelpAndVersionWithZero) {
    // A usage error is one line with its reason, and where to read more.
    CliRun run = RunCli({"big.zip", "frag", "100"}, "", dir);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "ravelin-cli: unknown command 'big.zip'\nTry 'ravelin-cli --help'.\n");
    EXPECT_EQ(run.out, "");
    run = RunCli({"--help"}, "", dir);
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.out, HasSubstr("/MERGE"));
    run = RunCli({"--version"}, "", dir);
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.out, HasSubstr("ravelin-cli " + std::string(ProgramVersion()) + "\n"));
}

TEST_F(CliTest, BoxesAreAnsweredFromStandardInput) {
    WriteFile(dir / "big.zip", PatternBytes(5000));
    fs::create_directory(dir / "frag");
    const std::string question = "ravelin-cli: big.zip: 1 file of the set big.zip already exists "
                                 "in " +
                                 (dir / "frag").string() +
                                 "/ (big.zip.2): replace it?\n"
                                 "Replace/Cancel [Cancel]? ";
    struct Case {
        std::string input;
        int status;
        int asked;
        bool replaced;
    } cases[] = {
        {"", 1, 1, false},         // end of input gives up
        {"c\n", 1, 1, false},      // first letter, any case
        {"REPLACE\n", 0, 1, true}, // the whole name
        {"r\n", 0, 1, true},       // its first letter
        {"y\n", 0, 1, true},       // yes goes on
        {"what\n\n", 1, 2, false}, // an unknown answer asks again; empty takes the default
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "frag");
        fs::create_directory(dir / "frag");
        WriteFile(dir / "frag" / "big.zip.2", "old");
        const CliRun run = RunCli({"big.zip", "frag", "1", "/SPLIT"}, c.input, dir);
        EXPECT_EQ(run.status, c.status) << c.input;
        EXPECT_EQ(run.err.find(question), 0u) << run.err;
        int asked = 0;
        for (auto at = run.err.find("Replace/Cancel [Cancel]? "); at != std::string::npos;
             at = run.err.find("Replace/Cancel [Cancel]? ", at + 1))
            ++asked;
        EXPECT_EQ(asked, c.asked) << run.err;
        EXPECT_EQ(ReadFile(dir / "frag" / "big.zip.2") != "old", c.replaced) << c.input;
    }
}

// Printed, and not waited for: there is nothing to decide. Into a log (standard error no
// terminal) it is one line, once.
TEST_F(CliTest, BadSizeIsRefused) {
    WriteFile(dir / "big.zip", PatternBytes(5000));
    const CliRun run = RunCli({"big.zip", "frag", "abc", "/SPLIT"}, "", dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ravelin-cli: big.zip: Incorrect fragment size\n");
    EXPECT_FALSE(fs::exists(dir / "frag"));
}

// Without a terminal on standard input, SIGINT and SIGTERM are a confirmed Stop, and so is
// SIGHUP always; the exit status tells which signal ended the run, and the unfinished set is
// marked and said to be so.
TEST_F(CliTest, SignalsStopTheJobAndKeepWhatWasWritten) {
    const fs::path source = dir / "big.bin";
    // Sparse: nothing like its size is written before the Stop. 16,384 fragments of 1 MiB;
    // however slowly this test is scheduled, the job cannot reach its end first.
    WriteFile(source, "");
    fs::resize_file(source, 16ull << 30);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        const fs::path folder = dir / ("f" + std::to_string(signal));
        const CliRun run =
            RunCli({"big.bin", folder.filename().string(), "1024", "/SPLIT", "/MOVE"}, "", dir,
                   [&](pid_t pid) {
                       EXPECT_TRUE(Appears(folder / "big.bin.00002"));
                       ::kill(pid, signal);
                   });
        EXPECT_EQ(run.status, 128 + signal);
        EXPECT_TRUE(fs::exists(source));
        EXPECT_EQ(fs::file_size(folder / "big.bin.00001"), 1u << 20);
        EXPECT_FALSE(fs::exists(folder / "big.bin.16384")); // stopped, not finished
        EXPECT_TRUE(fs::exists(folder / "big.bin.partial"));
        const std::string told =
            "ravelin-cli: big.bin: Stopped: " + folder.string() + "/ holds fragments 1-";
        const std::size_t at = run.err.find(told);
        ASSERT_NE(at, std::string::npos) << run.err;
        EXPECT_THAT(run.err, HasSubstr(" of big.bin, an incomplete set; run the same split with "
                                       "--resume to go on\n"));
        // The count told is of the fragments written whole, those the record lists: not the
        // one the signal cut short.
        const unsigned long whole = std::stoul(run.err.substr(at + told.size()));
        std::istringstream record(ReadFile(folder / "big.bin.partial"));
        unsigned long listed = 0;
        for (std::string line; std::getline(record, line);)
            if (line.size() > 9 && line.rfind("fragment ", 0) == 0 &&
                std::isdigit(static_cast<unsigned char>(line[9])))
                ++listed;
        EXPECT_EQ(whole, listed);
        EXPECT_EQ(fs::file_size(folder / FragmentFileName("big.bin", whole, 5)), 1u << 20);
    }
}

// Two jobs on one set at once: the second is refused before it writes anything and keeps its
// source, while a set of another name goes into the same folder beside the first. The first,
// killed outright, leaves a set marked incomplete, which a merge and a verify refuse.
TEST_F(CliTest, ASecondJobOnASetIsRefusedAndAKilledSplitIsNeverJoined) {
    const fs::path source = dir / "big.bin";
    WriteFile(source, "");
    fs::resize_file(source, 16ull << 30); // sparse; it cannot end before the kill
    fs::create_directory(dir / "other");
    WriteFile(dir / "other" / "big.bin", PatternBytes(5000, 3));
    WriteFile(dir / "small.bin", PatternBytes(5000, 4));
    const std::string f = (dir / "f").string() + "/";
    CliRun second, beside;
    const CliRun first =
        RunCli({"split", "-b", "1M", "-c", "--move", "big.bin", "f"}, "", dir, [&](pid_t pid) {
            EXPECT_TRUE(Appears(dir / "f" / "big.bin.00002"));
            second =
                RunCli({"split", "-f", "-b", "1K", "-c", "--move", "other/big.bin", "f"}, "", dir);
            beside = RunCli({"split", "-b", "1K", "-c", "--move", "small.bin", "f"}, "", dir);
            ::kill(pid, SIGKILL);
        });
    EXPECT_EQ(first.status, 128 + SIGKILL);
    EXPECT_EQ(second.status, 1);
    EXPECT_THAT(second.err, HasSubstr("ravelin-cli: other/big.bin: The set big.bin in " + f +
                                      " is in use by another job.\n"));
    EXPECT_EQ(fs::file_size(dir / "other" / "big.bin"), 5000u);
    EXPECT_EQ(beside.status, 0) << beside.err;
    EXPECT_FALSE(fs::exists(dir / "small.bin"));
    EXPECT_TRUE(fs::exists(dir / "f" / "small.bin.5"));
    EXPECT_TRUE(fs::exists(source));
    EXPECT_TRUE(fs::exists(dir / "f" / "big.bin.partial"));

    const std::string incomplete =
        "The set big.bin in " + f +
        " is incomplete: a split of it did not finish (big.bin.partial).";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"merge", "-o", "restored.bin", "f/big.bin"},
          std::vector<std::string>{"verify", "f/big.bin"}}) {
        SCOPED_TRACE(args[0]);
        const CliRun joined = RunCli(args, "", dir);
        EXPECT_EQ(joined.status, 1);
        EXPECT_THAT(joined.err, HasSubstr(incomplete));
        EXPECT_FALSE(fs::exists(dir / "restored.bin"));
    }
}

// A working folder near the system's longest path: every file of the set is made and read
// through the folders the jobs hold, so no whole path grows past that limit.
TEST_F(CliTest, AWorkingFolderNearTheLongestPathSplitsMergesAndVerifies) {
    fs::path deep = dir;
    while (deep.string().size() + 201 < 4081)
        deep /= std::string(200, 'd');
    deep /= std::string(4081 - deep.string().size() - 1, 'e');
    ASSERT_EQ(deep.string().size(), 4081u);
    fs::create_directories(deep);
    // The test looks at the set through relative names too (the fixture restores the folder).
    ASSERT_EQ(::chdir(deep.c_str()), 0);
    const std::string bytes = PatternBytes(5000, 9);
    WriteFile("s.bin", bytes);
    const CliRun split = RunCli({"split", "-b", "1K", "-c", "--move", "s.bin", "fr"}, "", deep);
    EXPECT_EQ(split.status, 0) << split.err;
    EXPECT_FALSE(fs::exists("s.bin"));
    EXPECT_TRUE(fs::exists("fr/s.bin.sha256"));
    EXPECT_TRUE(fs::exists("fr/s.bin.tal"));
    const CliRun verify = RunCli({"verify", "fr/s.bin"}, "", deep);
    EXPECT_EQ(verify.status, 0) << verify.err;
    const CliRun merge = RunCli({"merge", "-c", "--move", "-o", "s.bin", "fr/s.bin.1"}, "", deep);
    EXPECT_EQ(merge.status, 0) << merge.err;
    EXPECT_EQ(ReadFile("s.bin"), bytes);
    // Removed by relative names: the fixture's removal goes by whole paths.
    fs::remove_all("fr");
}

// The lines of the first sh block of `section` in docs/checking-a-set.md that a user types
// (those after "$ "), as one script that stops at the first that fails.
std::string DocumentedCommands(const std::string& section) {
    const std::string doc = ReadFile(fs::path(RAVELIN_DOCS) / "checking-a-set.md");
    const std::size_t at = doc.find("\n## " + section + "\n");
    const std::size_t block = doc.find("```sh\n", at);
    const std::size_t end = doc.find("\n```", block);
    if (at == std::string::npos || block == std::string::npos || end == std::string::npos ||
        doc.find("\n## ", at + 1) < end)
        return {};
    std::string script = "set -e\n";
    std::istringstream lines(doc.substr(block + 6, end - block - 6));
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, 2, "$ ") == 0) script += line.substr(2) + "\n";
    return script;
}

// A recipient without this program joins a set with the Linux commands the documents give, as
// they stand there: they check the fragments, rebuild the file that was split with the time it
// had, and check it; a damaged fragment makes them fail before anything is joined.
TEST_F(CliTest, TheDocumentedJoinByHandRebuildsTheFileAndFailsOnADamagedFragment) {
    const std::string script = DocumentedCommands("Joining by hand");
    ASSERT_THAT(script, HasSubstr("cat frag/big.zip."));
    const std::string bytes = PatternBytes(250'000);
    WriteFile(dir / "big.zip", bytes);
    const timespec cut{978307200, 500000000};
    const timespec times[2] = {cut, cut};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "big.zip").c_str(), times, 0), 0);
    ASSERT_EQ(RunCli({"split", "-q", "-c", "-b", "10K", "big.zip", "frag"}, "", dir).status, 0);
    fs::rename(dir / "big.zip", dir / "original.zip");

    ShellRun run = RunShell("cd '" + dir.string() + "' && " + script);
    EXPECT_EQ(run.status, 0) << script << run.output;
    EXPECT_THAT(run.output, HasSubstr("big.zip.25: OK"));
    EXPECT_THAT(run.output, HasSubstr("big.zip: OK"));
    EXPECT_EQ(ReadFile(dir / "big.zip"), bytes);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "big.zip").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec, cut.tv_sec);
    EXPECT_EQ(info.st_mtim.tv_nsec, cut.tv_nsec);

    fs::remove(dir / "big.zip");
    std::string seventh = ReadFile(dir / "frag" / "big.zip.07");
    seventh[5] ^= 1;
    WriteFile(dir / "frag" / "big.zip.07", seventh);
    run = RunShell("cd '" + dir.string() + "' && " + script);
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("big.zip.07: FAILED"));
    EXPECT_FALSE(fs::exists(dir / "big.zip"));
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
    EXPECT_THAT(run.err, HasSubstr("\nravelin-cli: big.zip: Check sums of the file fragments are "
                                   "equal to check sums which were read from the file."));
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

namespace ravelin::test {
namespace {

std::string UsageLine(const std::string& reason) {
    return "ravelin-cli: " + reason + "\nTry 'ravelin-cli --help'.\n";
}

// Through the program itself: one line with the reason on stderr, nothing on stdout, status 2,
// and nothing made.
TEST_F(CliTest, UsageErrorsAreOneLineAndChangeNothing) {
    WriteFile(dir / "big.zip", PatternBytes(5000));
    const struct {
        std::vector<std::string> args;
        std::string reason;
    } cases[] = {
        {{}, "missing command: split, merge or verify"},
        {{"big.zip", "frag", "1", "/TSET", "/SPLIT"}, "unknown switch '/TSET'"},
        {{"big.zip", "frag", "1", "/TEST"}, "missing switch /SPLIT, /MERGE or /VERIFY"},
        {{"-h2"}, "invalid option -- 'h'"},
        {{"split", "-b", "1KB", "big.zip", "frag"}, "size '1KB' too small: at least 1K"},
        {{"split", "-b", "0", "big.zip", "frag"}, "size '0' too small: at least 1K"},
        {{"split", "-b", "99999999T", "big.zip", "frag"},
         "size '99999999T' too large: at most 4294967295K"},
        {{"split", "-b", "12abc", "big.zip", "frag"}, "invalid size '12abc': unknown unit 'abc'"},
        {{"split", "big.zip", "frag", "--checksum", "/MOVE"}, "unknown switch '/MOVE'"},
        {{"merge", "frag/big.zip", "--size=1K"}, "unrecognized option '--size'"},
        {{"verify"}, "missing operand FOLDER/NAME"},
        {{"verify", "-c", "frag/big.zip"}, "invalid option -- 'c'"},
        {{"verify", "--force", "frag/big.zip"}, "unrecognized option '--force'"},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(c.args, "", dir);
        EXPECT_EQ(run.status, 2) << c.reason;
        EXPECT_EQ(run.err, UsageLine(c.reason));
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fs::exists(dir / "frag")) << c.reason;
    }
    const CliRun help = RunCli({"split", "--help"}, "", dir);
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("Usage: ravelin-cli split [OPTION]... FILE [FOLDER]\n"));
    const CliRun version = RunCli({"-V"}, "", dir);
    EXPECT_THAT(version.out, HasSubstr("\nLicense GPL-3.0-or-later"));
}

// The 25 MB and FAT32 tasks of the README, each one command.
TEST_F(CliTest, SizesWithUnitsCutWhatTheySay) {
    WriteFile(dir / "video.mp4", PatternBytes(3 << 20));
    CliRun run = RunCli({"split", "-b", "1M", "video.mp4", "mail"}, "", dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fs::file_size(dir / "mail" / "video.mp4.1"), 1u << 20);
    EXPECT_EQ(fs::file_size(dir / "mail" / "video.mp4.3"), 1u << 20);
    EXPECT_FALSE(fs::exists(dir / "mail" / "video.mp4.4"));
    // A file smaller than a FAT32 fragment: nothing to do, with a status of its own.
    run = RunCli({"split", "-c", "-b", "fat32", "video.mp4", "stick"}, "", dir);
    EXPECT_EQ(run.status, 3);
    EXPECT_THAT(run.err, HasSubstr("ravelin-cli: video.mp4: Nothing to do: The size of the source "
                                   "file is less or equal the size of file fragments.\n"));
    EXPECT_TRUE(fs::is_empty(dir / "stick"));
    // The switch form keeps reading the size in KB, and says how to read units.
    run = RunCli({"video.mp4", "old", "1M", "/SPLIT"}, "", dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(fs::file_size(dir / "old" / "video.mp4.0001"), 1024u);
    EXPECT_THAT(run.err, HasSubstr("ravelin-cli: note: this form reads '1M' as 1 KB;"));
    // A limit in decimal units: no fragment is larger than it, and the rounding is told.
    run = RunCli({"split", "-b", "300KB", "video.mp4", "upload"}, "", dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("ravelin-cli: note: size '300KB' (300000 bytes) rounded down "
                                   "to whole KiB: 292K (299008 bytes) in each fragment\n"));
    EXPECT_EQ(fs::file_size(dir / "upload" / "video.mp4.01"), 299'008u);
    EXPECT_EQ(fs::file_size(dir / "upload" / "video.mp4.11"), (3u << 20) - 10 * 299'008u);
    EXPECT_FALSE(fs::exists(dir / "upload" / "video.mp4.12"));
}

// With nobody at the keyboard: standard input a pipe, every answer from the options.
TEST_F(CliTest, ExistingFragmentsOnAPipeAreKeptOrReplacedAsTheOptionsSay) {
    const std::string original = PatternBytes(5000);
    WriteFile(dir / "big.zip", original);
    const std::string kept =
        "ravelin-cli: big.zip: Error creating fragment file No 2: File already exists\n";
    const struct {
        std::vector<std::string> options;
        std::string input;
        int status;
        bool replaced;
        std::string err; // exactly, or "" for any
    } cases[] = {
        // Refused before anything is written: fragment 1 is not made either.
        {{"-n"}, "Retry\n", 1, false, kept},
        {{"-y"}, "Retry\n", 1, false, kept},
        {{"-f"}, "", 0, true, ""},
        {{"-y", "-f", "-q"}, "", 0, true, ""},
        // What `yes |` gives: y is the answer that goes on.
        {{}, "y\ny\ny\n", 0, true, ""},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir / "frag");
        fs::create_directory(dir / "frag");
        WriteFile(dir / "frag" / "big.zip.2", "old");
        std::vector<std::string> args{"split", "-b", "1K", "big.zip", "frag"};
        args.insert(args.begin() + 1, c.options.begin(), c.options.end());
        const CliRun run = RunCli(args, c.input, dir);
        const std::string line = ::testing::PrintToString(c.options);
        EXPECT_EQ(run.status, c.status) << line << run.err;
        EXPECT_EQ(ReadFile(dir / "frag" / "big.zip.2") != "old", c.replaced) << line;
        EXPECT_EQ(fs::exists(dir / "frag" / "big.zip.1"), c.replaced) << line;
        if (c.replaced) {
            std::string joined;
            for (int i = 1; i <= 5; ++i)
                joined += ReadFile(dir / "frag" / ("big.zip." + std::to_string(i)));
            EXPECT_EQ(joined, original) << line;
        } else {
            EXPECT_EQ(run.err, c.err) << line;
        }
    }
    // Without an option a pipe's unknown answers are asked again, the end of input gives up.
    const CliRun run = RunCli({"split", "-b", "1K", "big.zip", "frag"}, "maybe\n", dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("ravelin-cli: big.zip: 5 files of the set big.zip already "
                                   "exist in "));
    EXPECT_THAT(run.err, HasSubstr("replace them?\nReplace/Cancel [Cancel]? Replace/Cancel "
                                   "[Cancel]? Cancel\n"));
}

// --yes tries again once; the same failure straight after is given up on, never looped on.
TEST_F(CliTest, YesGivesUpOnAFailureThatComesBack) {
    WriteFile(dir / "big.zip", PatternBytes(5000));
    fs::create_directories(dir / "frag" / "big.zip.2"); // a folder where fragment 2 goes
    const CliRun run = RunCli({"split", "-y", "-f", "-b", "1K", "big.zip", "frag"}, "", dir);
    EXPECT_EQ(run.status, 1);
    const std::string question = "ravelin-cli: big.zip: Error creating fragment file No 2: Is a "
                                 "directory Do you want to try again?\nRetry/Cancel [Retry]? ";
    EXPECT_THAT(run.err, HasSubstr(question + "Retry\n"));
    EXPECT_THAT(run.err, HasSubstr(question + "Cancel\n"));
    EXPECT_EQ(run.err.find(question, run.err.find(question + "Cancel") + 1), std::string::npos);
    EXPECT_TRUE(fs::is_directory(dir / "frag" / "big.zip.2"));
}

// A merge over an existing target, and the verdict of its checksums, which asks nothing.
TEST_F(CliTest, MergeOnAPipeKeepsAnExistingTargetAndTellsTheCheckWithoutAsking) {
    const std::string original = PatternBytes(300'000);
    WriteFile(dir / "big.zip", original);
    ASSERT_EQ(RunCli({"split", "-q", "-c", "-b", "100K", "big.zip", "frag"}, "", dir).status, 0);
    // The target exists: kept with -n, and nothing else is touched.
    CliRun run = RunCli({"merge", "-n", "--move", "frag/big.zip.1"}, "", dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr("ravelin-cli: big.zip: Can't create the target file: File "
                                   "already exists\n"));
    EXPECT_TRUE(fs::exists(dir / "frag" / "big.zip.1"));
    // Into another name: the fragments keep theirs.
    run = RunCli({"merge", "-c", "-o", "copy.zip", "frag/big.zip"}, "", dir);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(dir / "copy.zip"), original);
    EXPECT_EQ(run.err, "ravelin-cli: copy.zip: Check sums of the file fragments are equal to "
                       "check sums which were read from the file. The SHA-256 of the rebuilt "
                       "file matches.\n");
    // Quiet: not even that.
    run = RunCli({"merge", "-q", "-c", "-f", "-o", "copy.zip", "frag/big.zip"}, "", dir);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadFile(dir / "copy.zip"), original);
}

// ravelin-cli on a pseudo-terminal, with TERM as given. It is killed if it is still running
// when the object goes, so that a test that failed half-way leaves no job behind.
class PtyRun {
  public:
    PtyRun(const fs::path& cwd, const std::vector<std::string>& args, const char* term) {
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            if (::chdir(cwd.c_str()) != 0) ::_exit(126);
            ::setenv("TERM", term, 1);
            ExecCli(args);
        }
        EXPECT_GT(pid_, 0) << "forkpty failed";
    }
    ~PtyRun() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            EXPECT_TRUE(WaitForExit("ravelin-cli, killed", pid_));
        }
        if (master_ >= 0) ::close(master_);
    }
    // Reads until `text` has appeared, the output ends or `limit` has passed.
    bool ReadUntil(const std::string& text, std::chrono::milliseconds limit = WaitLimit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (screen.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd fd{master_, POLLIN, 0};
            if (::poll(&fd, 1, 100) > 0) {
                char chunk[4096];
                const ssize_t n = ::read(master_, chunk, sizeof chunk);
                if (n <= 0) break;
                screen.append(chunk, static_cast<std::size_t>(n));
            }
        }
        return screen.find(text) != std::string::npos;
    }
    // SIGKILL, as a crash or a power cut ends it: nothing of its own ending runs.
    void Kill() { ::kill(pid_, SIGKILL); }
    void Type(const std::string& keys) {
        ASSERT_EQ(::write(master_, keys.data(), keys.size()), ssize_t(keys.size()));
    }
    // The exit status, or 128 + signal.
    int Wait() {
        ReadUntil("\x04"); // to the end of its output
        int status = 0;
        EXPECT_TRUE(WaitForExit("ravelin-cli on the terminal", pid_, &status));
        pid_ = -1;
        exited = WIFEXITED(status);
        return exited ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string screen;
    bool exited = false; // by itself, not by a signal

  private:
    pid_t pid_ = -1;
    int master_ = -1;
};

// In a terminal, Ctrl+C asks as the window's Stop button does.
TEST_F(CliTest, CtrlCInATerminalAsksBeforeStopping) {
    const fs::path source = dir / "big.bin";
    WriteFile(source, "");
    fs::resize_file(source, 16ull << 30);
    PtyRun run(dir, {"big.bin", "frag", "1024", "/SPLIT"}, "xterm");
    ASSERT_TRUE(Appears(dir / "frag" / "big.bin.00002"));
    EXPECT_TRUE(run.ReadUntil(" of 16.0 GiB")) << run.screen; // the status line on the terminal
    run.Type("\x03");
    EXPECT_TRUE(run.ReadUntil("Stop - Ravelin\r\n    Do you wish to cancel this operation?  "
                              "\r\nYes/No [Yes]? "))
        << run.screen;
    run.Type("y\n");
    EXPECT_EQ(run.Wait(), 128 + SIGINT) << run.screen;
    EXPECT_TRUE(run.exited) << "the signal ended it unasked";
    EXPECT_FALSE(fs::exists(dir / "frag" / "big.bin.16384")); // stopped, not finished
}

// A second Ctrl+C while the Stop question is open stops at once, without an answer.
TEST_F(CliTest, SecondCtrlCStopsAtOnce) {
    WriteFile(dir / "big.bin", "");
    fs::resize_file(dir / "big.bin", 16ull << 30);
    PtyRun run(dir, {"split", "-b", "1M", "big.bin", "frag"}, "xterm");
    ASSERT_TRUE(Appears(dir / "frag" / "big.bin.00002"));
    // The status line, with the speed once a second of the job has been seen, in the units of
    // the sizes before it.
    EXPECT_TRUE(run.ReadUntil(" of 16.0 GiB  ")) << run.screen;
    EXPECT_TRUE(run.ReadUntil("/s  ")) << run.screen;
    EXPECT_TRUE(run.ReadUntil(" left  Current fragment ")) << run.screen;
    EXPECT_THAT(run.screen, Not(HasSubstr(" KB"))) << run.screen;
    run.Type("\x03");
    EXPECT_TRUE(run.ReadUntil("Yes/No [Yes]? ")) << run.screen;
    run.Type("\x03");
    EXPECT_TRUE(run.ReadUntil("Yes/No [Yes]? ^CYes\r\n")) << run.screen;
    EXPECT_EQ(run.Wait(), 128 + SIGINT) << run.screen;
    EXPECT_FALSE(fs::exists(dir / "frag" / "big.bin.16384"));
}

// A terminal that cannot redraw a line gets none.
TEST_F(CliTest, NoStatusLineWhenTermIsDumb) {
    WriteFile(dir / "big.bin", "");
    fs::resize_file(dir / "big.bin", 16ull << 30);
    PtyRun run(dir, {"split", "-b", "1M", "big.bin", "frag"}, "dumb");
    ASSERT_TRUE(Appears(dir / "frag" / "big.bin.00002"));
    EXPECT_FALSE(run.ReadUntil(" of 16.0 GiB", 2s)) << run.screen;
    run.Type("\x03");
    EXPECT_TRUE(run.ReadUntil("Yes/No [Yes]? ")) << run.screen;
    run.Type("y\n");
    EXPECT_EQ(run.Wait(), 128 + SIGINT) << run.screen;
    // All it printed, to its end: none of it came after the short look above.
    EXPECT_THAT(run.screen, Not(HasSubstr("Total:")));
}

// A split killed outright, then run again with --resume, makes the set that split makes. The
// kill comes while the split waits at a question: its folder's disk is full at fragment 6, so
// however late the test is scheduled the split cannot have ended first. The disk is then made
// larger for the resume.
TEST_F(CliTest, AKilledSplitResumedIsTheSetSplitMakes) {
    ASSERT_EQ(DiskDrive::Unavailable(), "");
    DiskDrive drive(dir);
    const fs::path f = drive.DiskPath(drive.AddDisk("6m"));
    const fs::path source = dir / "big.bin";
    WriteDistinctMebibytes(source, 16);
    {
        PtyRun killed(dir, {"split", "-q", "-b", "1M", "-c", "big.bin", f.string()}, "dumb");
        ASSERT_TRUE(killed.ReadUntil("Retry/Cancel [Retry]? ")) << killed.screen;
        killed.Kill();
        EXPECT_EQ(killed.Wait(), 128 + SIGKILL) << killed.screen;
    }
    ASSERT_TRUE(fs::exists(f / "big.bin.partial"));
    ASSERT_TRUE(fs::exists(f / "big.bin.06")) << "the fragment the kill cut short";
    const ino_t first = InodeOf(f / "big.bin.01");
    const ShellRun larger = RunShell("mount -o remount,size=32m '" + f.string() + "'");
    ASSERT_EQ(larger.status, 0) << larger.output;
    const CliRun resumed =
        RunCli({"split", "-q", "--resume", "-b", "1M", "-c", "big.bin", f.string()}, "", dir);
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(InodeOf(f / "big.bin.01"), first);
    const ShellRun check = RunShell(
        "cd '" + dir.string() + "' && f='" + f.string() +
        "' && mkdir ref && split -b 1M -a 2 --numeric-suffixes=1 big.bin ref/big.bin. && for p "
        "in ref/*; do cmp \"$p\" \"$f/${p#ref/}\" || exit 1; done && [ \"$(ls \"$f\" | wc -l)\" "
        "= 18 ] && cd \"$f\" && sha256sum -c --quiet --ignore-missing big.bin.sha256 && [ "
        "\"$(sed -n 's/^# whole file: //p' big.bin.sha256 | cut -c1-64)\" = \"$(sha256sum '" +
        source.string() + "' | cut -c1-64)\" ]");
    EXPECT_EQ(check.status, 0) << check.output;
}

// A merge with checksums and --move killed outright, then run again with --resume: the target
// is the source byte for byte, and no fragment is left behind. The kill comes while the merge
// waits at the question of its target's full disk, past 4 MiB of it.
TEST_F(CliTest, AKilledMergeResumedIsTheFileThatWasSplit) {
    ASSERT_EQ(DiskDrive::Unavailable(), "");
    DiskDrive drive(dir);
    const fs::path disk = drive.DiskPath(drive.AddDisk("6m"));
    const fs::path out = disk / "out.bin";
    const fs::path source = dir / "big.bin";
    WriteDistinctMebibytes(source, 16);
    ASSERT_EQ(RunCli({"split", "-q", "-b", "1M", "-c", "big.bin", "f"}, "", dir).status, 0);
    {
        PtyRun killed(dir, {"merge", "-q", "-c", "--move", "-o", out.string(), "f/big.bin"},
                      "dumb");
        ASSERT_TRUE(killed.ReadUntil("Do you want to try again?")) << killed.screen;
        ASSERT_TRUE(killed.ReadUntil("Yes/No [Yes]? ")) << killed.screen;
        EXPECT_THAT(killed.screen, HasSubstr("No space left on device"));
        killed.Kill();
        EXPECT_EQ(killed.Wait(), 128 + SIGKILL) << killed.screen;
    }
    ASSERT_TRUE(fs::exists(disk / "out.bin.partial"));
    ASSERT_GT(fs::file_size(out), 4u << 20);
    const ShellRun larger = RunShell("mount -o remount,size=32m '" + disk.string() + "'");
    ASSERT_EQ(larger.status, 0) << larger.output;
    const CliRun resumed = RunCli(
        {"merge", "-q", "-c", "--move", "--resume", "-o", out.string(), "f/big.bin"}, "", dir);
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    const ShellRun check =
        RunShell("cd '" + dir.string() + "' && cmp '" + out.string() + "' big.bin && ls f");
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(check.output, "big.bin.sha256\nbig.bin.tal\n");
    EXPECT_FALSE(fs::exists(disk / "out.bin.partial"));
}

} // namespace
} // namespace ravelin::test

namespace ravelin::test {
namespace {

// On a terminal a message is its box, with its caption and layout, and only that; into a pipe
// it is one line, once (BadSizeIsRefused).
TEST_F(CliTest, AMessageIsItsBoxOnATerminal) {
    WriteFile(dir / "big.zip", PatternBytes(5000));
    PtyRun run(dir, {"big.zip", "frag", "abc", "/SPLIT"}, "xterm");
    EXPECT_EQ(run.Wait(), 1) << run.screen;
    EXPECT_THAT(run.screen, HasSubstr("Error  - Ravelin\r\n     Incorrect  fragment  size  "));
    EXPECT_THAT(run.screen, Not(HasSubstr("ravelin-cli: big.zip:")));
}

} // namespace
} // namespace ravelin::test

namespace ravelin::test {
namespace {

// split -t FOLDER FILE...: a set per file, each whole and checked on its own; a file that fails
// is told and the others are split all the same, and the run ends with status 1.
// A signal stops the run, not only the file being split: the files after it are left alone.
TEST_F(CliTest, ASignalEndsARunOfSeveralFiles) {
    WriteFile(dir / "big.bin", "");
    fs::resize_file(dir / "big.bin", 16ull << 30);
    WriteFile(dir / "a.bin", PatternBytes(5000));
    const CliRun run =
        RunCli({"split", "-b", "1M", "-t", "out", "big.bin", "a.bin"}, "", dir, [&](pid_t pid) {
            EXPECT_TRUE(Appears(dir / "out" / "big.bin.00002"));
            ::kill(pid, SIGTERM);
        });
    EXPECT_EQ(run.status, 128 + SIGTERM) << run.err;
    EXPECT_TRUE(fs::exists(dir / "out" / "big.bin.partial")) << run.err;
    EXPECT_FALSE(fs::exists(dir / "out" / "a.bin.1"));
}

TEST_F(CliTest, SplitOfSeveralFilesMakesOneSetEachAndGoesOnPastAFailure) {
    WriteFile(dir / "a.bin", PatternBytes(5000, 1));
    WriteFile(dir / "b.bin", PatternBytes(300, 2)); // no larger than one fragment
    WriteFile(dir / "c.bin", PatternBytes(7000, 3));
    WriteFile(dir / "d.bin", PatternBytes(4000, 4)); // its set would replace a file: -n refuses
    const struct {
        std::vector<std::string> files;
        int status;
    } cases[] = {
        {{"a.bin", "missing.bin", "b.bin", "c.bin", "d.bin"}, 1},
        {{"a.bin", "c.bin", "d.bin"}, 1},
        {{"a.bin", "b.bin", "c.bin"}, 0},
        {{"b.bin"}, 3},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.files));
        const std::string out = "out" + std::to_string(++round);
        fs::create_directory(dir / out);
        WriteFile(dir / out / "d.bin.1", "the user's");
        std::vector<std::string> args{"split", "-n", "-c", "-b", "2K", "-t", out};
        args.insert(args.end(), c.files.begin(), c.files.end());
        const CliRun run = RunCli(args, "", dir);
        EXPECT_EQ(run.status, c.status) << run.err;
        for (const std::string& file : c.files) {
            if (file != "a.bin" && file != "c.bin") continue;
            const CliRun merged =
                RunCli({"merge", "-c", "-q", "-f", "-o", "joined", out + "/" + file}, "", dir);
            EXPECT_EQ(merged.status, 0) << file << merged.err;
            EXPECT_TRUE(ReadFile(dir / "joined") == ReadFile(dir / file)) << file;
        }
        const bool missing =
            std::find(c.files.begin(), c.files.end(), "missing.bin") != c.files.end();
        EXPECT_EQ(run.err.find("ravelin-cli: missing.bin: Error opening source file: No such "
                               "file or directory\n") != std::string::npos,
                  missing)
            << run.err;
        EXPECT_EQ(ReadFile(dir / out / "d.bin.1"), "the user's");
        EXPECT_FALSE(fs::exists(dir / out / "b.bin.1"));
    }
}

} // namespace
} // namespace ravelin::test
