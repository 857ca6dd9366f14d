// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/control/operation_control.h"
#include "core/job/job_settings.h"
#include "core/job/message_style.h"
#include "core/merge/merge_from_disks.h"
#include "core/merge/merge_from_folder.h"
#include "core/merge/verify_from_folder.h"
#include "core/split/split_to_disks.h"
#include "core/split/split_to_folder.h"
#include "tests/support/box_texts.h"
#include "tests/support/job_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <system_error>

namespace ravelin::test {
namespace {

JobBody launched = nullptr;
void RecordLaunch(JobBody body) {
    launched = body;
}
void FailLaunch(JobBody) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

class OperationControlTest : public JobFixture {
  protected:
    void SetUp() override {
        JobFixture::SetUp();
        launched = nullptr;
        SetWorkerLauncher(RecordLaunch);
    }
    void TearDown() override {
        SetWorkerLauncher(nullptr);
        JobFixture::TearDown();
    }
    static DialogFields Fields(std::string size) {
        return DialogFields{"/data/big.zip", "/frag", std::move(size), true, true};
    }
};

TEST_F(OperationControlTest, SplitRefusesSizesThatAreNoNumberOfKB) {
    for (const char* size : {"", "0", "abc", "floppy", "FLOPPY", "1234567890", "99999999999"}) {
        window.Answer({IDOK});
        EXPECT_EQ(StartSplit(Fields(size)), StartResult::BadSize) << size;
        EXPECT_EQ(window.Boxes().back().text, BadSizeText);
        EXPECT_EQ(window.Boxes().back().caption, ErrorBoxCaption);
        EXPECT_EQ(window.Boxes().back().style, MB_OK | MB_ICONHAND);
        EXPECT_FALSE(JobSettings.OperationRunning);
        EXPECT_FALSE(window.Busy());
        EXPECT_EQ(JobSettings.FragmentSize, 0u);
        EXPECT_EQ(launched, nullptr);
    }
}

TEST_F(OperationControlTest, StartChoosesTheWorkerAndStoresBytes) {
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
        {false, "Floppy", MergeFromDisks, 77},
        {false, "floppy", MergeFromFolder, 77},
        {false, "", MergeFromFolder, 77},
    };
    for (const Case& c : cases) {
        JobSettings.FragmentSize = 77; // a merge leaves it alone
        JobSettings.OperationRunning = false;
        EXPECT_EQ(c.split ? StartSplit(Fields(c.size)) : StartMerge(Fields(c.size)),
                  StartResult::Started)
            << c.size;
        EXPECT_EQ(launched, c.body) << c.size;
        EXPECT_EQ(JobSettings.FragmentSize, c.bytes) << c.size;
        EXPECT_EQ(JobSettings.JobDirection, c.split ? Direction::Split : Direction::Merge);
        EXPECT_TRUE(JobSettings.OperationRunning); // the job slot is held from the start
        EXPECT_EQ(JobSettings.SourcePath, "/data/big.zip");
        EXPECT_TRUE(JobSettings.RemoveSource && JobSettings.CalculateChecksums);
    }
    EXPECT_TRUE(window.Boxes().empty());
}

TEST_F(OperationControlTest, VerifyChoosesItsWorkerAsAMergeDoes) {
    for (const auto& [size, body] : {std::pair<const char*, JobBody>{"Floppy", VerifyFromDisks},
                                     {"1024", VerifyFromFolder},
                                     {"", VerifyFromFolder}}) {
        JobSettings.FragmentSize = 77;
        JobSettings.OperationRunning = false;
        EXPECT_EQ(StartVerify(Fields(size)), StartResult::Started) << size;
        EXPECT_EQ(launched, body) << size;
        EXPECT_EQ(JobSettings.FragmentSize, 77u) << size;
        EXPECT_EQ(JobSettings.JobDirection, Direction::Verify);
        EXPECT_TRUE(JobSettings.OperationRunning);
    }
    window.Answer({IDNO});
    EXPECT_EQ(StartVerify(Fields("")), StartResult::AskedToStop);
    EXPECT_EQ(window.Boxes().size(), 1u);
}

TEST_F(OperationControlTest, SecondStartWhileAJobIsPreparingAsksToStopIt) {
    ASSERT_EQ(StartSplit(Fields("100")), StartResult::Started);
    launched = nullptr;
    window.Answer({IDNO});
    EXPECT_EQ(StartMerge(Fields("100")), StartResult::AskedToStop);
    EXPECT_THAT(window.Texts(), ::testing::ElementsAre(StopQuestion));
    EXPECT_EQ(window.Boxes()[0].caption, "Stop - Ravelin");
    EXPECT_EQ(window.Boxes()[0].style, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(launched, nullptr);
    EXPECT_EQ(JobSettings.JobDirection,
              Direction::Split); // the running job's direction is untouched
    EXPECT_FALSE(JobSettings.CancelRequested);
}

TEST_F(OperationControlTest, StopAnsweredYesAfterItsJobEndedIsDropped) {
    JobSettings.OperationRunning = true;
    window.onBox = [](const RecordedBox&) {
        JobSettings.OperationRunning = false; // the job ends while the box is open
        return IDYES;
    };
    ConfirmStop();
    EXPECT_FALSE(JobSettings.CancelRequested);
    EXPECT_FALSE(JobSettings.ConfirmationOpen);

    // Even a Yes that slipped in after the test reaches the next job only to be cleared.
    JobSettings.CancelRequested = true;
    window.onBox = nullptr;
    ASSERT_EQ(StartSplit(Fields("100")), StartResult::Started);
    EXPECT_FALSE(JobSettings.CancelRequested);
}

TEST_F(OperationControlTest, EscapeWhileIdleDoesNothing) {
    ConfirmStop();
    EXPECT_TRUE(window.Boxes().empty());
}

TEST_F(OperationControlTest, WorkerThatCannotStartLeavesTheDialogIdle) {
    SetWorkerLauncher(FailLaunch);
    window.Answer({IDOK});
    EXPECT_EQ(StartSplit(Fields("100")), StartResult::NoThread);
    ASSERT_EQ(window.Boxes().size(), 1u);
    EXPECT_THAT(window.Boxes()[0].text,
                ::testing::StartsWith("    The job could not be started: \t\n"));
    EXPECT_FALSE(JobSettings.OperationRunning);
    EXPECT_FALSE(window.Busy());
    EXPECT_EQ(window.Finished(), 1);
}

TEST_F(OperationControlTest, FinishOperationBringsEverythingToRest) {
    JobSettings.OperationRunning = true;
    window.SetGauge(57);
    window.SetStatusText("Total: …");
    window.SetCaption("Ravelin  -  57%");
    FinishOperation();
    EXPECT_EQ(window.Gauge(), 0);
    EXPECT_EQ(window.Status(), "");
    EXPECT_EQ(window.Caption(), "Ravelin");
    EXPECT_FALSE(JobSettings.OperationRunning);
    EXPECT_EQ(window.Finished(), 1);
}

} // namespace
} // namespace ravelin::test
