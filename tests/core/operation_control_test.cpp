// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/control/operation_control.h"
#include "core/job/message_style.h"
#include "core/merge/merge_from_disks.h"
#include "core/merge/merge_from_folder.h"
#include "core/merge/merge_to_stream.h"
#include "core/merge/verify_from_folder.h"
#include "core/split/split_from_stream.h"
#include "core/split/split_to_disks.h"
#include "core/split/split_to_folder.h"
#include "tests/support/box_texts.h"
#include "tests/support/job_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <system_error>

namespace ravelin::test {
namespace {

// Checks how OperationControl turns the dialog's fields into a job, holds the single job slot,
// asks about stopping and comes back to rest. No job body runs here: a launcher set by the test
// stands where a worker would be started, so a started job keeps its slot until the test calls
// FinishOperation. FailLaunch is the launcher for the failing case and throws the system_error
// that std::thread throws when no thread can be had. Most checks read either the recorded launch
// or the boxes, gauge and texts of the fixture's window.
void FailLaunch(JobBody, const JobDescription&, const std::function<void()>&) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// The launcher records the job a start chose and never runs it.
class OperationControlTest : public JobFixture {
  protected:
    void SetUp() override {
        JobFixture::SetUp();
        // The third argument, a callback, is dropped uncalled, so nothing but the test itself ends
        // a job started through this launcher.
        jobs.SetWorkerLauncher(
            [this](JobBody body, const JobDescription& job, const std::function<void()>&) {
                launched = body;
                launchedJob = job;
            });
    }

    // Null until a launch is recorded, so a null here after a start shows that no worker was
    // chosen.
    JobBody launched = nullptr;
    JobDescription launchedJob;
    // Only the size differs between cases; the two trues arrive in the job as removeInputs and
    // checksums.
    static DialogFields Fields(std::string size) {
        return DialogFields{"/data/big.zip", "/frag", std::move(size), true, true};
    }
};

TEST_F(OperationControlTest, SplitRefusesSizesThatAreNoNumberOfKB) {
    // "floppy" is refused because the keyword for disks is matched with its capital, and "FLOPPY"
    // fails likewise. 1234567890 is refused although 1234567890 * 1024 = 1,264,197,519,360 would
    // fit in 64 bits, so the limit is not one of overflow.
    for (const char* size : {"", "0", "abc", "floppy", "FLOPPY", "1234567890", "99999999999"}) {
        window.AnswerWith({Answer::Ok});
        EXPECT_EQ(jobs.StartSplit(Fields(size)), StartResult::BadSize) << size;
        // The window is not reset between sizes, so back() picks out the box of this round.
        EXPECT_EQ(window.Boxes().back().text, BadSizeText);
        EXPECT_EQ(window.Boxes().back().caption, ErrorBoxCaption);
        EXPECT_EQ(window.Boxes().back().style, BoxStyle::Ok | BoxStyle::StopIcon);
        EXPECT_FALSE(Runner().Running());
        EXPECT_FALSE(window.Busy());
        EXPECT_EQ(launched, nullptr);
    }
}

TEST_F(OperationControlTest, StartChoosesTheWorkerAndStoresBytes) {
    // A split reads the leading digits as KiB: "64abc" gives 64 * 1024 = 65,536, and the blank
    // before 16 is skipped. A merge accepts "floppy" and the empty size that a split refuses, and
    // takes both to mean the folder worker.
    struct Case {
        bool split;
        const char* size;
        JobBody body;
        std::uint64_t bytes;
    } cases[] = {
        {true, "1024", SplitToFolder, 1'048'576},
        {true, "64abc", SplitToFolder, 65'536},
        {true, " 16", SplitToFolder, 16'384},
        {true, "4194304", SplitToFolder, 4'294'967'296}, // does not wrap to 0 in 64 bits
        {true, "Floppy", SplitToDisks, 0},
        {false, "Floppy", MergeFromDisks, 0}, // a merge takes no size from the box
        {false, "floppy", MergeFromFolder, 0},
        {false, "", MergeFromFolder, 0},
    };
    for (const Case& c : cases) {
        // A fresh runner for each case: the job of the case before is never finished, and a second
        // start on the same runner would ask to stop it instead of launching.
        OperationControl runner;
        runner.SetWorkerLauncher(
            [this](JobBody body, const JobDescription& job, const std::function<void()>&) {
                launched = body;
                launchedJob = job;
            });
        EXPECT_EQ(c.split ? runner.StartSplit(Fields(c.size)) : runner.StartMerge(Fields(c.size)),
                  StartResult::Started)
            << c.size;
        EXPECT_EQ(launched, c.body) << c.size;
        EXPECT_EQ(launchedJob.fragmentSize, c.bytes) << c.size;
        EXPECT_EQ(launchedJob.floppy, c.body == SplitToDisks || c.body == MergeFromDisks);
        EXPECT_EQ(launchedJob.kind, c.split ? Direction::Split : Direction::Merge);
        EXPECT_TRUE(runner.Running()); // the job slot is held from the start
        EXPECT_EQ(launchedJob.source, "/data/big.zip");
        EXPECT_EQ(launchedJob.folder, "/frag");
        EXPECT_TRUE(launchedJob.removeInputs && launchedJob.checksums);
        EXPECT_EQ(runner.LastDescription().kind, launchedJob.kind);
    }
    EXPECT_TRUE(window.Boxes().empty());
}

// "-" is standard input or output only where the command line said so: typed in the window it
// is a file of that name; and a stream has no place on removable disks.
TEST_F(OperationControlTest, DashIsAStreamOnlyWhereTheCommandLineSaysSo) {
    struct Case {
        bool split;
        bool stream; // the command line's flag
        const char* size;
        JobBody body;
    } cases[] = {
        {true, true, "1024", SplitFromStream}, {true, false, "1024", SplitToFolder},
        {true, true, "Floppy", SplitToDisks},  {false, true, "", MergeToStream},
        {false, false, "", MergeFromFolder},   {false, true, "Floppy", MergeFromDisks},
    };
    for (const Case& c : cases) {
        // The trace runs the flags and the size together: a split from a stream at 1024 reads
        // "111024".
        SCOPED_TRACE(std::to_string(c.split) + std::to_string(c.stream) + c.size);
        OperationControl runner;
        runner.SetWorkerLauncher(
            [this](JobBody body, const JobDescription& job, const std::function<void()>&) {
                launched = body;
                launchedJob = job;
            });
        DialogFields fields = Fields(c.size);
        // The file text is "-" in every case, so the worker can differ only by direction, flag and
        // size.
        fields.fileText = "-";
        fields.standardStream = c.stream;
        EXPECT_EQ(c.split ? runner.StartSplit(fields) : runner.StartMerge(fields),
                  StartResult::Started);
        EXPECT_EQ(launched, c.body);
    }
}

TEST_F(OperationControlTest, VerifyChoosesItsWorkerAsAMergeDoes) {
    // The first element spells out its type because the element type of the list cannot be deduced
    // from the bare braces of the other two.
    for (const auto& [size, body] : {std::pair<const char*, JobBody>{"Floppy", VerifyFromDisks},
                                     {"1024", VerifyFromFolder},
                                     {"", VerifyFromFolder}}) {
        OperationControl runner;
        runner.SetWorkerLauncher(
            [this](JobBody started, const JobDescription& job, const std::function<void()>&) {
                launched = started;
                launchedJob = job;
            });
        EXPECT_EQ(runner.StartVerify(Fields(size)), StartResult::Started) << size;
        EXPECT_EQ(launched, body) << size;
        // The size only tells disks from a folder: "1024" leaves fragmentSize at 0 as the empty
        // size does.
        EXPECT_EQ(launchedJob.fragmentSize, 0u) << size;
        EXPECT_EQ(launchedJob.kind, Direction::Verify);
        EXPECT_TRUE(runner.Running());
    }
    // This part uses the fixture's own jobs, whose questions the window records. The first start
    // shows no box, so the one counted below is the stop question of the second.
    ASSERT_EQ(jobs.StartVerify(Fields("")), StartResult::Started);
    window.AnswerWith({Answer::No});
    EXPECT_EQ(jobs.StartVerify(Fields("")), StartResult::AskedToStop);
    EXPECT_EQ(window.Boxes().size(), 1u);
}

TEST_F(OperationControlTest, SecondStartWhileAJobIsPreparingAsksToStopIt) {
    ASSERT_EQ(jobs.StartSplit(Fields("100")), StartResult::Started);
    // Cleared after the first launch, so that the null check below proves the refused merge
    // launched nothing.
    launched = nullptr;
    window.AnswerWith({Answer::No});
    EXPECT_EQ(jobs.StartMerge(Fields("100")), StartResult::AskedToStop);
    EXPECT_THAT(window.Texts(), ::testing::ElementsAre(StopQuestion));
    EXPECT_EQ(window.Boxes()[0].caption, "Stop - Ravelin");
    EXPECT_EQ(window.Boxes()[0].style, BoxStyle::YesNo | BoxStyle::QuestionIcon);
    EXPECT_EQ(launched, nullptr);
    EXPECT_EQ(jobs.LastDescription().kind,
              Direction::Split); // the running job's direction is untouched
    EXPECT_FALSE(Control().cancelRequested);
}

TEST_F(OperationControlTest, StopAnsweredYesAfterItsJobEndedIsDropped) {
    ASSERT_EQ(jobs.StartSplit(Fields("100")), StartResult::Started); // held, never run
    window.onBox = [this](const RecordedBox&) {
        // Called from inside the box, so ConfirmStop finds its job gone when the answer comes back
        // and must not pass the Yes on.
        jobs.FinishOperation(JobOutcome{}); // the job ends while the box is open
        return Answer::Yes;
    };
    EXPECT_FALSE(jobs.ConfirmStop());
    ASSERT_EQ(window.Boxes().size(), 1u);
    EXPECT_FALSE(Control().cancelRequested);
    // The mark of an open question has to be cleared on this path too, although the job ended
    // while the box was up.
    EXPECT_FALSE(Control().confirmationOpen);

    // Even a Yes that slipped in after the test reaches the next job only to be cleared.
    Control().cancelRequested = true;
    // Removed before the next start, since this handler would finish whatever job is running if
    // another box opened.
    window.onBox = nullptr;
    ASSERT_EQ(jobs.StartSplit(Fields("100")), StartResult::Started);
    EXPECT_FALSE(Control().cancelRequested);
}

TEST_F(OperationControlTest, EscapeWhileIdleDoesNothing) {
    // No answer is queued, because without a running job the question is not put at all.
    EXPECT_FALSE(jobs.ConfirmStop());
    EXPECT_TRUE(window.Boxes().empty());
}

// ravelin-cli's exit status after a Ctrl+C rests on this answer: a stopped job's worker clears
// its flags as it ends, which can be before the caller could look at them.
TEST_F(OperationControlTest, StopTellsWhetherItsAnswerStoppedTheJob) {
    ASSERT_EQ(jobs.StartSplit(Fields("100")), StartResult::Started); // held, never run
    window.AnswerWith({Answer::No});
    // A No leaves the job in its slot, so the same job can be asked about again below.
    EXPECT_FALSE(jobs.ConfirmStop());
    EXPECT_FALSE(Control().cancelRequested);
    window.AnswerWith({Answer::Yes});
    EXPECT_TRUE(jobs.ConfirmStop());
    EXPECT_TRUE(Control().cancelRequested);
    // Ends the held job by hand, as no worker is there to do it.
    jobs.FinishOperation(JobOutcome{});
}

TEST_F(OperationControlTest, WorkerThatCannotStartLeavesTheDialogIdle) {
    jobs.SetWorkerLauncher(FailLaunch);
    window.AnswerWith({Answer::Ok});
    // The launcher's exception does not reach the caller: it becomes NoThread and one box, and the
    // slot taken for the job is given back.
    EXPECT_EQ(jobs.StartSplit(Fields("100")), StartResult::NoThread);
    ASSERT_EQ(window.Boxes().size(), 1u);
    EXPECT_THAT(window.Boxes()[0].text,
                ::testing::StartsWith("    The job could not be started: \t\n"));
    EXPECT_FALSE(Runner().Running());
    EXPECT_FALSE(window.Busy());
    // The window is told of an end even though no body ran, just as after a job that did.
    EXPECT_EQ(window.Finished(), 1);
}

TEST_F(OperationControlTest, FinishOperationBringsEverythingToRest) {
    ASSERT_EQ(jobs.StartSplit(Fields("100")), StartResult::Started);
    ASSERT_TRUE(jobs.Running());
    // Values as in the middle of a job; without them the checks after FinishOperation would pass
    // on a window that was never touched.
    window.SetGauge(57);
    window.SetStatusText("Total: …");
    window.SetCaption("Ravelin  -  57%");
    JobOutcome ended;
    ended.end = JobOutcome::End::Completed;
    ended.fragments = 3;
    jobs.FinishOperation(ended);
    EXPECT_EQ(window.Gauge(), 0);
    EXPECT_EQ(window.Status(), "");
    EXPECT_EQ(window.Caption(), "Ravelin");
    EXPECT_FALSE(Runner().Running());
    EXPECT_EQ(window.Finished(), 1);
    // The outcome it was handed is the runner's last one.
    EXPECT_TRUE(jobs.LastOutcome().Succeeded());
    EXPECT_EQ(jobs.LastOutcome().fragments, 3u);
}

} // namespace
} // namespace ravelin::test
