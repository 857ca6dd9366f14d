// SPDX-License-Identifier: GPL-3.0-or-later
// The meeting of the window thread and the worker: confirmations, AskUser and the stop check.
#include "core/control/dialog_fields.h"
#include "core/control/operation_control.h"
#include "core/job/ask_user.h"
#include "tests/support/deadline.h"
#include "tests/support/job_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

namespace ravelin::test {
namespace {

using namespace std::chrono_literals;

class ConfirmationGateTest : public JobFixture {
  protected:
    // What a Stop confirmation does around its box, with the answer given by the test.
    void CloseConfirmation(bool yes) {
        if (yes) Control().cancelRequested = true;
        Control().confirmationOpen = false;
        Control().resume.Signal();
    }

    // The window hears of the end before the runner gives up its job slot.
    ::testing::AssertionResult WaitFinished(int count) {
        return WaitFor("the job's end",
                       [&] { return window.Finished() >= count && !Runner().Running(); });
    }

    // Once a thread is held at the gate it stays there until the close, however slowly the
    // machine runs: what it did before is all it does.
    ::testing::AssertionResult WaitHeld(std::string_view who) {
        return WaitFor(who, [&] { return Control().resume.Waiting() == 1; });
    }
};

TEST_F(ConfirmationGateTest, AskUserWaitsForAnOpenConfirmation) {
    Job& job = MakeJob();
    for (bool yes : {false, true}) {
        Control().cancelRequested = false;
        Control().confirmationOpen = true;
        window.AnswerWith({Answer::Retry});
        const std::size_t before = window.Boxes().size();
        Answer answer{};
        TestThread asking([&] {
            answer =
                AskUser(job, "question", ErrorCaption, BoxStyle::RetryCancel | BoxStyle::StopIcon);
        });
        EXPECT_TRUE(WaitHeld("AskUser to wait for the confirmation"));
        EXPECT_FALSE(asking.Finished());
        EXPECT_EQ(window.Boxes().size(), before); // nothing shown while the box is open
        CloseConfirmation(yes);
        asking.Join("AskUser once the confirmation closed");
        EXPECT_EQ(answer, yes ? Answer::Stopped : Answer::Retry);
        EXPECT_EQ(window.Boxes().size(), before + (yes ? 0 : 1));
    }
}

TEST_F(ConfirmationGateTest, AfterAConfirmedStopEveryAskUserReturnsCancelled) {
    Job& job = MakeJob();
    Control().cancelRequested = true;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(AskUser(job, "q", ErrorCaption, BoxStyle::Ok | BoxStyle::StopIcon),
                  Answer::Stopped);
    EXPECT_TRUE(window.Boxes().empty());
    EXPECT_TRUE(Control().cancelRequested); // only the worker clears it, as it ends
}

TEST_F(ConfirmationGateTest, AnEarlierCloseDoesNotReleaseALaterWait) {
    // Closes of earlier confirmations, with nobody waiting.
    Control().resume.Signal();
    Control().resume.Signal();
    Control().confirmationOpen = true;
    TestThread waiting([this] { Control().resume.WaitWhileOpen(Control().confirmationOpen); });
    EXPECT_TRUE(WaitHeld("the wait to hold at the open confirmation"));
    EXPECT_FALSE(waiting.Finished());
    CloseConfirmation(false);
    waiting.Join("the wait once the confirmation closed");
}

TEST_F(ConfirmationGateTest, AStopCheckEndsTheJobOnlyAfterAYes) {
    Job& job = MakeJob();
    for (bool yes : {false, true}) {
        Control().cancelRequested = false;
        Control().confirmationOpen = true;
        bool ended = false;
        TestThread checking([&] { ended = job.Control().PauseAndCheckStop(); });
        EXPECT_TRUE(WaitHeld("the stop check to wait for the confirmation"));
        EXPECT_FALSE(checking.Finished());
        CloseConfirmation(yes);
        checking.Join("the stop check once the confirmation closed");
        EXPECT_EQ(ended, yes);
    }
}

// The whole Stop, through a real worker thread: the confirmation pauses the copy at its next
// stop check; No lets it finish, Yes ends it there.
TEST_F(ConfirmationGateTest, StopConfirmationDuringARealSplit) {
    namespace fs = std::filesystem;
    const fs::path source = dir / "big.bin";
    WriteFile(source, PatternBytes(8 << 20));
    for (bool yes : {false, true}) {
        const fs::path folder = dir / (yes ? "yes" : "no");
        std::atomic<int> reports{0};
        std::promise<void> copying;
        // The worker waits at its fifth report until the box is open, so that the box comes
        // in the middle of the copy however the two threads are scheduled.
        std::promise<void> boxOpen;
        const std::future<void> opened = boxOpen.get_future();
        window.onProgress = [&] {
            if (++reports != 5) return;
            copying.set_value();
            static_cast<void>(WaitFor("the Stop box to open", opened));
        };
        window.onBox = [&](const RecordedBox&) {
            const int seen = reports;
            boxOpen.set_value();
            // The worker goes on to its next stop check at most, then waits for the answer.
            EXPECT_TRUE(WaitHeld("the worker to pause at its next stop check"));
            EXPECT_LE(reports - seen, 1);
            return yes ? Answer::Yes : Answer::No;
        };
        ASSERT_EQ(
            StartFromDialog(jobs, JobKind::Split,
                            DialogFields{source.string(), folder.string(), "64", false, true}),
            StartResult::Started);
        EXPECT_TRUE(WaitFor("five progress reports", copying.get_future()));
        jobs.ConfirmStop();
        // Until it ends, the worker calls this loop's hooks.
        if (const ::testing::AssertionResult finished = WaitFinished(yes ? 2 : 1); !finished)
            EndHungTest(finished);
        window.onProgress = nullptr;
        window.onBox = nullptr;
        EXPECT_EQ(Completed(), !yes);
        EXPECT_EQ(Outcome().end, yes ? JobOutcome::End::Stopped : JobOutcome::End::Completed);
        EXPECT_EQ(fs::exists(folder / "big.bin.tal"), !yes);
        EXPECT_FALSE(Control().cancelRequested);
        EXPECT_FALSE(Runner().Running());
    }
}

} // namespace
} // namespace ravelin::test
