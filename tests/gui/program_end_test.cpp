// SPDX-License-Identifier: GPL-3.0-or-later
// The ways the program ends: run in child processes, since ending is what they do.
#include "core/control/command_line.h"
#include "core/control/version.h"
#include "core/job/message_style.h"
#include "gui/window_app.h"
#include "tests/gui/gui_support.h"
#include "tests/support/fragment_name.h"

#include <functional>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ravelin::test {
using namespace std::chrono_literals;
namespace {

namespace fs = std::filesystem;

// The child scenarios below run only inside a child started by these tests; the folder
// they work in comes with them.
constexpr const char* ChildFolderVariable = "RAVELIN_CHILD_FOLDER";
// A child that gets past the point where the program should have ended says so.
constexpr int NotEnded = 3;
// Longer than the children's own waits, so that a child that hangs tells it itself.
constexpr std::chrono::milliseconds ChildLimit = WaitLimit + std::chrono::seconds(10);

// Runs a program, in `cwd` when one is given, and returns its wait status; kills it if it
// never ends.
// `during`, when given, runs while the child does, with its process id.
int RunChild(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
             const std::string& cwd = {}, const std::function<void(pid_t)>& during = {}) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envStore(extraEnv);
    for (char** e = environ; *e; ++e)
        envStore.emplace_back(*e);
    std::vector<char*> envp;
    for (std::string& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    if (during) during(pid);
    int status = 0;
    // A hang guard only: the children end on their own within moments.
    EXPECT_TRUE(WaitForExit(args[0], pid, &status, ChildLimit));
    return status;
}

// Whether the process `pid` holds back `signal` (its main thread's mask, which the program
// sets before it starts any other thread): from then on the signal waits for the program to
// read it, where before that it would end the process by its default action.
bool HoldsBack(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigBlk:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0;
    return false;
}

bool EndedWith(int status, int code) {
    return WIFEXITED(status) && WEXITSTATUS(status) == code;
}

std::string SelfPath() {
    return fs::read_symlink("/proc/self/exe").string();
}

// The child scenario that meets a box writes it here, for the parent to read: a child that
// ends from its worker thread cannot report a failure of its own.
constexpr const char* SeenBoxFile = "seen-box";

class ProcessTest : public JobFixture {
  protected:
    // The scenario runs in the test's folder, so that relative paths on its command line name
    // files there.
    int RunScenario(const std::string& name) {
        return RunChild({SelfPath(), "--gtest_filter=ChildScenario." + name},
                        {std::string(ChildFolderVariable) + "=" + dir.string()}, dir.string());
    }
};

TEST_F(ProcessTest, UnattendedSplitWithQuitEndsWithStatusZero) {
    const std::string bytes = PatternBytes(3 * 65536 + 7);
    WriteFile(dir / "big.zip", bytes);
    const int status = RunChild({RAVELIN_WINDOW_BINARY, (dir / "big.zip").string(),
                                 (dir / "frag").string(), "64", "/split", "/quit"},
                                {});
    EXPECT_TRUE(EndedWith(status, 0)) << "wait status " << status;
    std::string joined;
    for (int i = 1; i <= 4; ++i)
        joined += ReadFile(dir / "frag" / FragmentFileName("big.zip", i));
    EXPECT_EQ(joined, bytes);
}

// SIGTERM and SIGHUP (a logout) end the window as a confirmed Stop ends its job: the split
// stops at its next stop check and leaves its set marked unfinished, and the program ends with
// 128 + the signal; without a job it ends at once.
TEST_F(ProcessTest, EndingSignalsStopTheJobAndEndTheProgram) {
    const fs::path source = dir / "big.bin";
    // Sparse, 16,384 fragments of 1 MiB: the split cannot reach its end before the signal.
    WriteFile(source, "");
    fs::resize_file(source, 16ull << 30);
    for (const int signal : {SIGTERM, SIGHUP}) {
        for (const bool job : {true, false}) {
            SCOPED_TRACE(std::to_string(signal) + (job ? " during a split" : " when idle"));
            const fs::path folder = dir / ("f" + std::to_string(signal) + (job ? "j" : "i"));
            std::vector<std::string> args{RAVELIN_WINDOW_BINARY, source.string(), folder.string(),
                                          "1024"};
            if (job) args.push_back("/SPLIT");
            ::testing::AssertionResult sent = ::testing::AssertionFailure();
            const int status =
                RunChild(args, {"QT_QPA_PLATFORM=offscreen"}, dir.string(), [&](pid_t pid) {
                    if (job)
                        sent = WaitFor("fragment 2 written",
                                       [&] { return fs::exists(folder / "big.bin.00002"); });
                    else
                        sent = WaitFor("the window to hold back its ending signals",
                                       [&] { return HoldsBack(pid, signal); });
                    ::kill(pid, signal);
                });
            EXPECT_TRUE(EndedWith(status, 128 + signal)) << "wait status " << status;
            EXPECT_TRUE(sent);
            EXPECT_TRUE(fs::exists(source));
            if (job) {
                EXPECT_TRUE(fs::exists(folder / "big.bin.partial"));
                EXPECT_FALSE(fs::exists(folder / "big.bin.16384"));
            }
        }
    }
}

// Quit during a split, answered Yes: the process ends with 0 and leaves what it wrote, the
// fragment it was writing included, half full.
TEST_F(ProcessTest, QuitDuringASplitEndsAndDeletesNothing) {
    // Fragments of two blocks of 1 MiB; the Quit comes after the third block.
    const std::string bytes = PatternBytes(8 << 20);
    WriteFile(dir / "big.zip", bytes);
    const int status = RunScenario("QuitYesDuringASplit");
    EXPECT_TRUE(EndedWith(status, 0)) << "wait status " << status;
    EXPECT_EQ(ReadFile(dir / "big.zip"), bytes);
    EXPECT_EQ(ReadFile(dir / "frag" / "big.zip.1"), bytes.substr(0, 2 << 20));
    EXPECT_EQ(ReadFile(dir / "frag" / "big.zip.2"), bytes.substr(2 << 20, 1 << 20));
    EXPECT_FALSE(fs::exists(dir / "frag" / "big.zip.3"));
}

// Quit during a merge, answered Yes: the target stays as far as it was written, and the room
// set aside for the rest of it is given back.
TEST_F(ProcessTest, QuitDuringAMergeKeepsWhatWasWrittenAndNoRoomBeyondIt) {
    const std::string bytes = PatternBytes(3 << 20);
    fs::create_directory(dir / "frag");
    for (int i = 0; i < 3; ++i)
        WriteFile(dir / "frag" / FragmentFileName("big.zip", i + 1),
                  bytes.substr(static_cast<std::size_t>(i) << 20, 1 << 20));
    const int status = RunScenario("QuitYesDuringAMerge");
    EXPECT_TRUE(EndedWith(status, 0)) << "wait status " << status;
    const std::string target = ReadFile(dir / "big.zip");
    EXPECT_GE(target.size(), 1u << 20);
    EXPECT_LT(target.size(), bytes.size());
    EXPECT_EQ(target, bytes.substr(0, target.size()));
    struct stat info {};
    ASSERT_EQ(::stat((dir / "big.zip").c_str(), &info), 0);
    EXPECT_LE(info.st_blocks * 512, info.st_size + 65'536);
}

// The unattended merge with verification: the window shows the check result, and once it is
// answered the program ends with status 0, the file restored. The fragments come from the
// window program's own unattended split.
TEST_F(ProcessTest, UnattendedMergeWithTestShowsTheCheckResultAndEndsWithStatusZero) {
    const std::string bytes = PatternBytes(3 * 65536 + 7);
    WriteFile(dir / "big.zip", bytes);
    const int split =
        RunChild({RAVELIN_WINDOW_BINARY, "big.zip", "frag", "64", "/SPLIT", "/TEST", "/QUIT"}, {},
                 dir.string());
    ASSERT_TRUE(EndedWith(split, 0)) << "wait status " << split;
    ASSERT_TRUE(fs::exists(dir / "frag" / "big.zip.tal"));
    fs::remove(dir / "big.zip");

    const int status = RunScenario("UnattendedMergeWithTestAndQuit");
    EXPECT_TRUE(EndedWith(status, 0)) << "wait status " << status;
    EXPECT_EQ(
        ReadFile(dir / SeenBoxFile),
        "Check result\n   Check sums of the file fragments are equal \t\n   to check sums "
        "which were read from the file. \t\n   The SHA-256 of the rebuilt file matches. \t\n64");
    EXPECT_EQ(ReadFile(dir / "big.zip"), bytes);
}

// --help and --version print and end; an option or a switch the window does not know is a
// usage error, never a file name or a job without what it asked for.
TEST_F(ProcessTest, HelpVersionAndUsageErrorsEndWithoutAWindow) {
    WriteFile(dir / "big.zip", PatternBytes(5000));
    const struct {
        std::string args;
        int status;
        std::string out, err; // the start of each
    } cases[] = {
        {"--help", 0, "Usage: ravelin [QT-OPTION]...", ""},
        {"big.zip frag 1 --version", 0,
         "ravelin " + std::string(ProgramVersion()) + "\nLicense GPL-3.0-or-later", ""},
        {"--bogus", 2, "", "ravelin: unrecognized option '--bogus'\nTry 'ravelin --help'.\n"},
        {"big.zip frag 1 /TSET /SPLIT /QUIT", 2, "",
         "ravelin: unknown switch '/TSET'\nTry 'ravelin --help'.\n"},
    };
    for (const auto& c : cases) {
        const std::string command =
            std::string("exec '") + RAVELIN_WINDOW_BINARY + "' " + c.args + " >out.txt 2>err.txt";
        const int status = RunChild({"/bin/sh", "-c", command}, {}, dir.string());
        EXPECT_TRUE(EndedWith(status, c.status)) << c.args << ": wait status " << status;
        EXPECT_EQ(ReadFile(dir / "out.txt").substr(0, c.out.size()), c.out) << c.args;
        // Qt may add its own lines about the session before ours.
        const std::string err = ReadFile(dir / "err.txt");
        EXPECT_EQ(err.substr(err.size() - std::min(err.size(), c.err.size())), c.err) << c.args;
    }
    EXPECT_FALSE(fs::exists(dir / "frag"));
}

// Every switch the window takes is in its --help and in its man page.
TEST_F(ProcessTest, HelpAndManPageListEverySwitch) {
    const struct {
        const char* given;   // as the window is given it
        const char* listed;  // as --help lists it
        const char* manPage; // as the man page marks it up
    } switches[] = {
        {"/SPLIT", "/SPLIT", ".B /SPLIT\n"},
        {"/MERGE", "/MERGE", ".B /MERGE\n"},
        {"/VERIFY", "/VERIFY", ".B /VERIFY\n"},
        {"/TEST", "/TEST", ".B /TEST\n"},
        {"/MOVE", "/MOVE", ".B /MOVE\n"},
        {"/RESUME", "/RESUME", ".B /RESUME\n"},
        {"/QUIT", "/QUIT", ".B /QUIT\n"},
        {"/RECOVERY:3", "/RECOVERY:K", ".BI /RECOVERY: K"},
        {"/RECOVERY:10%", "/RECOVERY:K%", ".BI /RECOVERY: K %"},
    };
    const std::string command =
        std::string("exec '") + RAVELIN_WINDOW_BINARY + "' --help >out.txt 2>err.txt";
    ASSERT_TRUE(EndedWith(RunChild({"/bin/sh", "-c", command}, {}, dir.string()), 0));
    const std::string help = ReadFile(dir / "out.txt");
    const std::string manPage = ReadFile(RAVELIN_WINDOW_MAN_PAGE);
    for (const auto& s : switches) {
        const char* argv[] = {"ravelin", "big.zip", "frag", "64", s.given};
        EXPECT_EQ(ReadCommandLine(5, argv).badSwitch, "") << s.given << " is no switch";
        EXPECT_NE(help.find(std::string("  ") + s.listed + " "), std::string::npos)
            << "--help lacks " << s.listed;
        EXPECT_NE(manPage.find(s.manPage), std::string::npos) << "the man page lacks " << s.listed;
    }
}

TEST_F(ProcessTest, QuitWhileIdleEndsAtOnce) {
    const int status = RunScenario("QuitWhileIdle");
    EXPECT_TRUE(EndedWith(status, 0)) << "wait status " << status;
}

// The scenarios that the tests above run in a child of their own.
class ChildScenario : public WindowFixture {
  protected:
    void SetUp() override {
        const char* folder = std::getenv(ChildFolderVariable);
        if (!folder) GTEST_SKIP() << "runs only as a child of ProcessTest";
        WindowFixture::SetUp();
        // The child ends without tearing down: the fresh folder the fixture made goes now.
        fs::remove(dir);
        dir = folder;
    }
    void TearDown() override {
        if (std::getenv(ChildFolderVariable)) WindowFixture::TearDown();
    }
    [[noreturn]] void NotEndedHere() {
        ADD_FAILURE() << "the program did not end";
        std::_Exit(NotEnded);
    }
};

TEST_F(ChildScenario, QuitYesDuringASplit) {
    Fill(dir / "big.zip", dir / "frag", "2048");
    HoldingWindow holding(Window());
    holding.HoldWhenStatusHas("Processed: 3072 KB");
    Click(101);
    ASSERT_TRUE(SpinUntil("the worker held at its report", [&] { return holding.Held(); }));
    BoxAnswerer boxes;
    boxes.AnswerWith(Answer::Yes);
    Click(103);
    NotEndedHere();
}

TEST_F(ChildScenario, QuitYesDuringAMerge) {
    Fill(dir / "big.zip", dir / "frag", "0");
    HoldingWindow holding(Window());
    holding.HoldWhenStatusHas("fragment  2");
    Click(106);
    ASSERT_TRUE(SpinUntil("the worker held at its report", [&] { return holding.Held(); }));
    BoxAnswerer boxes;
    boxes.AnswerWith(Answer::Yes);
    Click(103);
    NotEndedHere();
}

TEST_F(ChildScenario, UnattendedMergeWithTestAndQuit) {
    app.reset();
    const char* argv[] = {"ravelin", "big.zip", "frag", "0", "/MERGE", "/TEST", "/QUIT"};
    app = std::make_unique<WindowApp>(ReadCommandLine(7, argv));
    dialog = app->Dialog();
    frame = app->MainFrame();
    frame->show();
    BoxAnswerer boxes; // any other box is answered with its give-up button
    boxes.AnswerWith(Answer::Ok, [&] {
        const QMessageBox* box = VisibleMessageBox();
        WriteFile(dir / SeenBoxFile, box->windowTitle().toStdString() + "\n" +
                                         box->text().toStdString() + "\n" +
                                         std::to_string(box->property("boxStyle").toUInt()));
    });
    // The job ends the program from its worker once the box is answered: only the wait limit
    // ends this loop.
    static_cast<void>(SpinUntil("the job to end the program", [] { return false; }));
    NotEndedHere();
}

TEST_F(ChildScenario, QuitWhileIdle) {
    WaitForAutoStart();
    BoxAnswerer boxes; // a question here would be answered No and the program go on
    Click(103);
    NotEndedHere();
}

} // namespace
} // namespace ravelin::test
