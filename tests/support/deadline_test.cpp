// SPDX-License-Identifier: GPL-3.0-or-later
// The deadlines of the tests' waits: a wait gives what it waited for as soon as it comes; one
// that runs out fails the test, naming what it waited for, and a thread that cannot be left
// behind ends the test program.
#include "tests/support/deadline.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace ravelin::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds Short = 50ms;

// Each kind of wait, for something that never comes.
struct NeverCase {
    const char* kind;
    std::function<::testing::AssertionResult()> wait;
    const char* message;
};

void PrintTo(const NeverCase& c, std::ostream* os) {
    *os << c.kind;
}

class NeverComesTest : public ::testing::TestWithParam<NeverCase> {};

TEST_P(NeverComesTest, FailsAtTheLimitNamingWhatItWaitedFor) {
    const NeverCase& c = GetParam();
    const Clock::time_point start = Clock::now();
    const ::testing::AssertionResult waited = c.wait();
    const Clock::duration took = Clock::now() - start;
    EXPECT_FALSE(waited);
    EXPECT_STREQ(waited.message(), c.message);
    EXPECT_GE(took, Short);
    // A wait that took the default limit for its own would take WaitLimit; however busy the
    // machine, half of that is far past the short limit.
    EXPECT_LT(took, WaitLimit / 2) << "it waited on past its limit";
    // What a test sees: a failure of its own, with the message.
    EXPECT_NONFATAL_FAILURE(EXPECT_TRUE(c.wait()), c.message);
}

const NeverCase NeverCases[] = {
    {"Condition",
     [] {
         return WaitFor(
             "the moon to turn blue", [] { return false; }, Short);
     },
     "timed out after 50 ms waiting for the moon to turn blue"},
    {"Future",
     [] {
         std::promise<int> unkept;
         return WaitFor("the answer", unkept.get_future(), Short);
     },
     "timed out after 50 ms waiting for the answer"},
    {"Child",
     [] {
         const pid_t child = ::fork();
         if (child == 0) {
             ::pause();
             ::_exit(0);
         }
         int status = 0;
         ::testing::AssertionResult waited = WaitForExit("the sleeper", child, &status, Short);
         // Killed and reaped: no process of that number is left.
         if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
             ADD_FAILURE() << "wait status " << status;
         if (::kill(child, 0) == 0 || errno != ESRCH) ADD_FAILURE() << "the child was left";
         return waited;
     },
     "timed out after 50 ms waiting for the sleeper (killed)"},
};

INSTANTIATE_TEST_SUITE_P(Kinds, NeverComesTest, ::testing::ValuesIn(NeverCases),
                         [](const auto& info) { return std::string(info.param.kind); });

TEST(DeadlineTest, AConditionIsLookedAtUntilItHoldsWithTheStepBetweenLooks) {
    int looks = 0;
    int steps = 0;
    EXPECT_TRUE(WaitFor(
        "the third look", [&] { return ++looks == 3; }, WaitLimit, [&] { ++steps; }));
    EXPECT_EQ(looks, 3);
    EXPECT_EQ(steps, 2);
}

// With no time left at all, what is there already is taken: a wait that looked at the clock
// before it looked for the answer would fail.
TEST(DeadlineTest, AReadyFutureAndAnEndedChildAreTakenAtOnce) {
    std::promise<int> kept;
    kept.set_value(42);
    std::future<int> answer = kept.get_future();
    EXPECT_TRUE(WaitFor("the answer", answer, 0ms));
    EXPECT_EQ(answer.get(), 42);

    const pid_t child = ::fork();
    if (child == 0) ::_exit(7);
    // Until the child has ended, left unreaped for the wait under test.
    siginfo_t ended{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT), 0);
    int status = 0;
    EXPECT_TRUE(WaitForExit("the child", child, &status, 0ms));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "wait status " << status;
}

TEST(DeadlineTest, AShellCommandGivesItsOutputAndStatusAndOneThatRunsOnIsKilledWithItsGroup) {
    const ShellRun done = RunShell("echo out; echo err >&2; exit 3");
    EXPECT_EQ(done.status, 3);
    EXPECT_EQ(done.output, "out\nerr\n");

    // The sleep is the shell's child, in the shell's group, which the kill must reach too. The
    // short limit starts once the shell has told the sleep's id, however slowly it got there.
    ShellRun endless;
    EXPECT_NONFATAL_FAILURE(endless = RunShell("sleep 600 & echo started $!; wait", Short, "\n"),
                            "timed out after 50 ms waiting for sleep 600 & echo started $!; wait "
                            "(killed)");
    ASSERT_EQ(endless.output.rfind("started ", 0), 0u) << endless.output;
    EXPECT_EQ(endless.status, -1);
    const int sleeper = std::atoi(endless.output.c_str() + std::strlen("started "));
    ASSERT_GT(sleeper, 1) << endless.output;
    // Dead: gone, or a zombie that its new parent has not reaped yet.
    const auto dead = [&] {
        std::ifstream stat("/proc/" + std::to_string(sleeper) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) return true;
        const std::size_t name = line.rfind(')');
        return name != std::string::npos && line.compare(name, 4, ") Z ") == 0;
    };
    EXPECT_TRUE(WaitFor("the sleep to be killed", dead));
}

TEST(DeadlineTest, AThreadIsJoinedOnceItsBodyReturnsAndWhatItThrowsComesOut) {
    int done = 0;
    TestThread worker([&] { done = 1; });
    worker.Join("the worker");
    EXPECT_TRUE(worker.Finished());
    EXPECT_EQ(done, 1);

    TestThread thrower([] { throw std::runtime_error("from the thread"); });
    EXPECT_THROW(thrower.Join("the thrower"), std::runtime_error);
}

// Neither joined nor left behind: the program ends, with the failure on its error output.
TEST(DeadlineTest, AThreadStillRunningAtTheLimitEndsTheTestProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            TestThread stuck([] {
                for (;;)
                    ::pause();
            });
            stuck.Join("the stuck body", Short);
        },
        ::testing::ExitedWithCode(1),
        "timed out after 50 ms waiting for the stuck body; it may still use the test's objects");
}

} // namespace
} // namespace ravelin::test
