// SPDX-License-Identifier: GPL-3.0-or-later
// ravelin-cli at either end of a pipe, against the tools a user would pick instead of it:
// tar, coreutils split and cat, sha256sum, 7-Zip.
#include "tests/support/deadline.h"
#include "tests/support/disk_drive.h"
#include "tests/support/job_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace ravelin::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::string Cli = RAVELIN_CLI;

class StreamTest : public JobFixture {
  protected:
    void SetUp() override {
        JobFixture::SetUp();
        // A folder of a few files of their own bytes, for tar to make a stream of.
        fs::create_directories(dir / "photos/2026");
        WriteFile(dir / "photos/a.jpg", PatternBytes(150'000, 3));
        WriteFile(dir / "photos/2026/b.jpg", PatternBytes(321'123, 4));
        WriteFile(dir / "photos/empty", "");
    }

    // Runs `command` in the test's folder, with pipefail, so that a failure anywhere in a
    // pipe shows in the status.
    ShellRun Sh(const std::string& command) {
        WriteFile(dir / "command.sh", "set -o pipefail\nexport LC_ALL=C CLI='" + Cli + "'\ncd '" +
                                          dir.string() + "' || exit 126\n" + command + "\n");
        return RunShell("bash '" + (dir / "command.sh").string() + "'");
    }
    // The one line of output a command gives, without its line break.
    std::string Line(const std::string& command) {
        ShellRun run = Sh(command);
        EXPECT_EQ(run.status, 0) << command << "\n" << run.output;
        while (!run.output.empty() && run.output.back() == '\n')
            run.output.pop_back();
        return run.output;
    }
    // tar's stream of the photos, also kept as a file to compare with.
    void MakeTarball() { ASSERT_EQ(Sh("tar cf photos.tar --sort=name photos").status, 0); }
};

// A stream cut by ravelin-cli holds the fragments coreutils split cuts from the same bytes,
// and its manifest checks them and the whole stream with sha256sum -c.
TEST_F(StreamTest, PipeSplitMatchesCoreutilsSplitAndItsManifestChecks) {
    MakeTarball();
    ShellRun run = Sh("tar cf - --sort=name photos | $CLI split -q -c -b 64K --digits 2 "
                      "--name photos.tar - frag");
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(Sh("mkdir cu && split -b 64K -d --numeric-suffixes=1 photos.tar cu/p.").status, 0);
    const std::string count = Line("ls cu | wc -l");
    EXPECT_EQ(Line("ls frag | grep -c '^photos.tar\\.[0-9][0-9]$'"), count);
    run = Sh("for f in cu/p.*; do cmp \"$f\" \"frag/photos.tar.${f#cu/p.}\" || exit 1; done");
    EXPECT_EQ(run.status, 0) << run.output;
    run = Sh("cd frag && sha256sum -c --strict photos.tar.sha256");
    EXPECT_EQ(run.status, 0) << run.output;
    // The whole stream's line, as the documents check a joined file with it.
    run = Sh("sed -n 's/^# whole file: //p' frag/photos.tar.sha256 | sha256sum -c --strict");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "photos.tar: OK\n");
}

// merge -o - gives the stream's bytes back to a pipe, checked or not, and tar restores the
// folder from it.
TEST_F(StreamTest, MergeToPipeGivesTheStreamBack) {
    MakeTarball();
    ASSERT_EQ(Sh("$CLI split -q -c -b 32K --name photos.tar - frag < photos.tar").status, 0);
    const std::string digest = Line("sha256sum < photos.tar");
    for (const char* options : {"", "-c"}) {
        SCOPED_TRACE(options);
        EXPECT_EQ(
            Line(std::string("$CLI merge -q ") + options + " -o - frag/photos.tar | sha256sum"),
            digest);
    }
    const ShellRun run =
        Sh("mkdir out && $CLI merge -q -c -o - frag/photos.tar.01 | tar xf - -C out "
           "&& diff -r photos out/photos");
    EXPECT_EQ(run.status, 0) << run.output;
}

// A redirect is split as the file it is: the same fragments, checksum file and manifest as
// naming the file.
TEST_F(StreamTest, RedirectSplitsAsTheFile) {
    MakeTarball();
    ShellRun run = Sh("$CLI split -q -c -b 20K --name photos.tar - a < photos.tar && "
                      "$CLI split -q -c -b 20K photos.tar b && diff -r a b && ls a");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("photos.tar.01\n"));
    EXPECT_THAT(run.output, HasSubstr("photos.tar.tal\n"));
}

// One fragment damaged: the reader gets exactly the fragments before it, the status is 1 and
// the message names it; whether the pair or the SHA-256 catches it.
TEST_F(StreamTest, DamagedFragmentNeverReachesTheReader) {
    struct Case {
        int damaged;        // the fragment with one byte changed
        const char* remove; // a record taken away, so that the other one must catch it
    };
    const Case cases[] = {
        {1, ""}, {3, ""}, {5, ""}, {3, "photos.tar.tal"}, {4, "photos.tar.sha256"}};
    MakeTarball();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.damaged) + " " + c.remove);
        fs::remove_all(dir / "frag");
        ASSERT_EQ(Sh("$CLI split -q -c -b 100K --name photos.tar - frag < photos.tar").status, 0);
        ASSERT_EQ(Line("ls frag | grep -c '^photos.tar.[0-9]$'"), "5");
        if (*c.remove) fs::remove(dir / "frag" / c.remove);
        const std::string name = "photos.tar." + std::to_string(c.damaged);
        ASSERT_EQ(
            Sh("printf Z | dd of=frag/" + name + " bs=1 seek=777 conv=notrunc 2>/dev/null").status,
            0);
        const ShellRun run = Sh("$CLI merge -c -o - frag/photos.tar > got");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_THAT(run.output, HasSubstr(name + " is damaged"));
        const std::string before = std::to_string((c.damaged - 1) * 100 * 1024);
        EXPECT_EQ(Line("stat -c %s got"), before);
        EXPECT_EQ(Sh("head -c " + before + " photos.tar | cmp - got").status, 0);
    }
}

// A fragment missing at the end, where only the records tell: the stream is cut, so the
// status says so.
TEST_F(StreamTest, MissingLastFragmentFailsTheStream) {
    MakeTarball();
    ASSERT_EQ(Sh("$CLI split -q -c -b 100K --name photos.tar - frag < photos.tar").status, 0);
    fs::remove(dir / "frag/photos.tar.5");
    const ShellRun run = Sh("$CLI merge -c -o - frag/photos.tar | wc -c");
    EXPECT_NE(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("No 5 (photos.tar.5) is missing"));
}

// A pipe's numbers get the digits of the most fragments the folder's file system can hold;
// --digits says otherwise.
TEST_F(StreamTest, PipeWidthFollowsTheFreeSpace) {
    ASSERT_EQ(DiskDrive::Unavailable(), "");
    DiskDrive drive(dir);
    drive.Insert(drive.AddDisk("1440k")); // 1,440 KiB free: 1,441 fragments of 1 KiB at most
    const std::string disk = drive.DrivePath().string();
    struct Case {
        const char* options;
        const char* first; // the name of fragment 1
    };
    const Case cases[] = {{"-b 1K", "s.0001"},
                          {"-b 100K", "s.01"},
                          {"-b 1M", "s.1"},
                          {"-b 1K --digits 3", "s.001"},
                          {"-b 100K --digits 6", "s.000001"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const ShellRun run =
            Sh("head -c 3000 /dev/zero | $CLI split -q -f " + std::string(c.options) +
               " --name s - '" + disk + "' && ls '" + disk + "'");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_THAT(run.output, HasSubstr(std::string(c.first) + "\n"));
    }
    // More fragments than the digits hold: the numbers past them are written in full, and
    // the merge reads them.
    const ShellRun run =
        Sh("head -c 12000 /dev/urandom > r && $CLI split -q -f -b 1K --digits 1 "
           "--name r - '" +
           disk + "' < r && ls -v '" + disk + "' && $CLI merge -q -o - '" + disk + "/r' | cmp - r");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("r.9\nr.10\nr.11\nr.12\n"));
}

// --number=COUNT makes the set -b makes at the smallest whole KiB that gives COUNT fragments
// at most.
TEST_F(StreamTest, NumberIsTheSetOfItsSize) {
    WriteFile(dir / "f", PatternBytes(1'000'000, 9));
    struct Case {
        int count;
        int kib;       // the size it must choose: ceil(1,000,000 / count / 1024)
        int fragments; // what that size makes
    };
    const Case cases[] = {{2, 489, 2}, {3, 326, 3}, {7, 140, 7}, {100, 10, 98}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        fs::remove_all(dir / "n");
        fs::remove_all(dir / "b");
        const ShellRun run =
            Sh("$CLI split -q --number=" + std::to_string(c.count) + " f n && $CLI split -q -b " +
               std::to_string(c.kib) + "K f b && diff -r n b");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(Line("ls n | wc -l"), std::to_string(c.fragments));
    }
}

// --digits 3 names a 7-Zip archive's volumes as 7-Zip does: 7z tests and extracts them.
TEST_F(StreamTest, DigitsThreeMakesVolumesSevenZipOpens) {
    ASSERT_EQ(Sh("7z a -bd -mx=0 photos.7z photos >/dev/null").status, 0);
    for (const char* input : {"photos.7z", "- --name photos.7z < photos.7z"}) {
        SCOPED_TRACE(input);
        fs::remove_all(dir / "v");
        ASSERT_EQ(Sh(std::string("$CLI split -q --digits 3 -b 64K ") + input + " v").status, 0);
        ShellRun run = Sh("7z t -bd v/photos.7z.001");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_THAT(run.output, HasSubstr("Everything is Ok"));
        run = Sh("7z x -so v/photos.7z.001 photos/2026/b.jpg | cmp - photos/2026/b.jpg");
        EXPECT_EQ(run.status, 0) << run.output;
    }
}

// What cannot work with a stream is refused before anything is read or written.
TEST_F(StreamTest, StreamUsageErrors) {
    const char* lines[] = {
        "split -b 1K - frag",                     // no name for the set
        "split -b 1K --move --name x - frag",     // standard input cannot be removed
        "split --number=3 --name x - frag",       // its length is not known
        "split -b 1K --name x photos/a.jpg frag", // --name is for standard input only
        "split -b 1K --name a/b - frag",
        "split -b 1K --digits 0 photos/a.jpg frag",
        "merge --move -o - frag/x",
        "merge --floppy -o - frag/x",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        const ShellRun run = Sh(std::string("echo data | $CLI ") + line);
        EXPECT_EQ(run.status, 2) << run.output;
        EXPECT_THAT(run.output, HasSubstr("Try 'ravelin-cli --help'"));
        EXPECT_FALSE(fs::exists(dir / "frag"));
    }
}

// A stream that is one of the set's own files is refused, as cat refuses it, and the set is
// left as it was.
TEST_F(StreamTest, StreamThatIsOneOfTheSetsFilesIsRefused) {
    ASSERT_EQ(Sh("$CLI split -q -c -b 64K photos/2026/b.jpg frag").status, 0);
    const std::string sums = Line("cat frag/* | sha256sum");
    for (const char* line : {"split -b 64K --name b.jpg - frag < frag/b.jpg.2",
                             "split -b 64K --name b.jpg - frag < frag/b.jpg.tal",
                             "merge -o - frag/b.jpg >> frag/b.jpg.3"}) {
        SCOPED_TRACE(line);
        const ShellRun run = Sh(std::string("$CLI ") + line);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_THAT(run.output, HasSubstr("input file is output file"));
        EXPECT_EQ(Line("cat frag/* | sha256sum"), sums);
    }
}

// Standard input carries the data, so no line of it is taken for an answer: without a terminal
// the question about an older set gives up, and that set stays.
TEST_F(StreamTest, DataIsNeverReadAsAnAnswer) {
    ASSERT_EQ(Sh("$CLI split -q -b 64K photos/2026/b.jpg frag").status, 0);
    ASSERT_EQ(Sh("printf 'Replace\\n%.0s' {1..25000} > data").status, 0);
    const std::string sums = Line("cat frag/* | sha256sum");
    const ShellRun run = Sh("cat data | setsid $CLI split -b 64K --name b.jpg - frag");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_THAT(run.output, HasSubstr("already exist"));
    EXPECT_EQ(Line("cat frag/* | sha256sum"), sums);
    // With -f the stream replaces that set.
    const ShellRun replaced = Sh("cat data | setsid $CLI split -q -f -b 64K --name b.jpg - frag && "
                                 "$CLI merge -q -o - frag/b.jpg | cmp - data");
    EXPECT_EQ(replaced.status, 0) << replaced.output;
}

// Sets coreutils split made, in each of its namings and across the points where its names
// grow, are joined and verified by any of their files; this program's own records beside them
// are never taken for fragments.
TEST_F(StreamTest, CoreutilsSetsJoinByAnyOfTheirNames) {
    struct Case {
        const char* options; // for split, besides the size
        int bytes;           // per piece of the 100,000-byte source
        int pieces;
    };
    const Case cases[] = {
        {"-d", 1000, 100},                       // 00 .. 89, 9000 .. 9009
        {"-d", 100, 1000},                       // on to 990000
        {"", 1000, 100},                         // aa .. dv
        {"", 100, 1000},                         // aa .. yz, zaaa .. zanl
        {"--numeric-suffixes=1", 2000, 50},      // 01 .. 50
        {"-a 3 --numeric-suffixes=1", 200, 500}, // 001 .. 500
        {"-a 3", 1000, 100},                     // aaa .. adv
        {"-a 3 -d", 100, 1000},                  // 000 .. 999
    };
    WriteFile(dir / "r", PatternBytes(100'000, 7));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options + std::string(" -b ") + std::to_string(c.bytes));
        fs::remove_all(dir / "c");
        fs::create_directories(dir / "c");
        ShellRun run = Sh("split " + std::string(c.options) + " -b " + std::to_string(c.bytes) +
                          " r c/r. ; touch c/r.tal.x; ls c | grep -v tal | sort -V");
        std::vector<std::string> names;
        for (std::size_t at = 0, end; (end = run.output.find('\n', at)) != std::string::npos;
             at = end + 1)
            if (run.output.compare(at, 2, "r.") == 0)
                names.push_back(run.output.substr(at, end - at));
        ASSERT_GE(names.size(), 2u) << run.output;
        for (const std::string& named :
             {std::string("r"), names.front(), names[names.size() / 2], names.back()}) {
            SCOPED_TRACE(named);
            run = Sh("$CLI merge -q -o - c/" + named + " | cmp - r");
            EXPECT_EQ(run.status, 0) << run.output;
        }
        run = Sh("$CLI merge -q -f -o out c/r && cmp out r");
        EXPECT_EQ(run.status, 0) << run.output;
        run = Sh("$CLI verify c/r");
        EXPECT_THAT(run.output, HasSubstr("All " + std::to_string(names.size()) + " fragments"));
        // A piece missing in the middle: refused by its number and name, and exactly the
        // pieces before it go out.
        const std::string missing = names[names.size() / 2];
        fs::remove(dir / "c" / missing);
        run = Sh("$CLI merge -q -o - c/r | wc -c");
        EXPECT_NE(run.status, 0) << run.output;
        EXPECT_THAT(run.output, HasSubstr("No " + std::to_string(names.size() / 2 + 1) + " (" +
                                          missing + ") is missing"));
        EXPECT_THAT(run.output,
                    HasSubstr("\n" + std::to_string(names.size() / 2 * c.bytes) + "\n"));
    }
}

// A manifest the user made with sha256sum over every file of the set checks its fragments:
// the lines of the set's other files are passed over, and without a line for the whole file
// the merge says what it could check.
TEST_F(StreamTest, UsersOwnManifestIsReadAsTheSetsManifest) {
    WriteFile(dir / "r", PatternBytes(300'000, 5));
    struct Case {
        const char* make;     // the set, in folder c
        const char* fragment; // one of its fragments, to damage
    };
    const Case cases[] = {{"split -d -b 100000 r c/r.", "r.01"},
                          {"split -b 100000 r c/r.", "r.ab"},
                          {"$CLI split -q -c -b 100K r c && rm c/r.sha256", "r.2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.make);
        fs::remove_all(dir / "c");
        fs::create_directories(dir / "c");
        ASSERT_EQ(Sh(std::string(c.make) + " && cd c && sha256sum r.* > r.sha256").status, 0);
        ShellRun run = Sh("$CLI verify c/r");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_THAT(run.output, HasSubstr("All 3 fragments are present and intact"));
        run = Sh("$CLI merge -f -c -o out c/r && cmp out r");
        EXPECT_THAT(run.output, HasSubstr("checked fragment by fragment only"));
        EXPECT_EQ(Sh("cmp out r").status, 0);
        ASSERT_EQ(Sh(std::string("printf Z | dd of=c/") + c.fragment +
                     " bs=1 seek=5 conv=notrunc 2>/dev/null")
                      .status,
                  0);
        run = Sh("$CLI verify c/r");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_THAT(run.output, HasSubstr("SHA-256 differs"));
        EXPECT_THAT(run.output, HasSubstr("No 2: "));
    }
}

// Where the data comes on standard input, the question is asked and answered on the terminal:
// the pipe's bytes go into the fragments, the typed answer replaces the older set.
TEST_F(StreamTest, QuestionsComeFromTheTerminalWhileTheDataComesThroughThePipe) {
    ASSERT_EQ(Sh("$CLI split -q -b 64K photos/2026/b.jpg frag").status, 0);
    const std::string command = "cd '" + dir.string() + "' && cat photos/a.jpg | '" + Cli +
                                "' split -b 64K --digits 1 --name b.jpg - frag";
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::setenv("TERM", "dumb", 1);
        ::execl("/bin/bash", "bash", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    std::string screen;
    const auto readUntil = [&](const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + WaitLimit;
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
    const bool asked = readUntil("Replace/Cancel [Cancel]?");
    EXPECT_TRUE(asked) << screen;
    if (asked) {
        ASSERT_EQ(::write(master, "r\n", 2), 2);
    } else {
        ::kill(pid, SIGKILL);
    }
    readUntil("\x04");
    int status = 0;
    EXPECT_TRUE(WaitForExit("the split on the terminal", pid, &status));
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << screen;
    EXPECT_EQ(Sh("$CLI merge -q -o - frag/b.jpg | cmp - photos/a.jpg").status, 0);
    EXPECT_FALSE(fs::exists(dir / "frag/b.jpg.4")); // the older set had five
}

} // namespace
} // namespace ravelin::test
