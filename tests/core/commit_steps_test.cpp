// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/job/commit_steps.h"

#include "core/job/job.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ravelin {
namespace {

// One row of the table: what each step answers, then what the run must leave behind.
struct Case {
    const char* name;
    // Entry i is the answer of "step i+1", so the length of this list also sets how many steps are
    // built.
    std::vector<StepEnd> ends;
    std::vector<std::string> ran;
    // Names of the steps never reached. The step that ended the job ran, so it is not among them:
    // with EndJob second of four, only "step 3" and "step 4" are left.
    std::vector<std::string> left;
    bool ended;
    // Also true after GoOn, where the later steps still run and `ended` stays false.
    bool failed;
};

class CommitStepsTest : public testing::TestWithParam<Case> {};

TEST_P(CommitStepsTest, RunsInOrderUntilAStepEndsTheJobAndNamesWhatIsLeft) {
    const Case& c = GetParam();
    JobControl control;
    Job job(JobDescription{}, control);
    std::vector<std::string> ran;
    std::vector<CommitStep> steps;
    for (std::size_t i = 0; i < c.ends.size(); ++i) {
        const std::string what = "step " + std::to_string(i + 1);
        const StepEnd end = c.ends[i];
        // The name and answer are copied because both locals are gone by the time RunCommit calls
        // the step; `ran` outlives the call and is shared by reference.
        steps.push_back({what, [&ran, what, end] {
                             ran.push_back(what);
                             return end;
                         }});
    }
    const CommitResult result = RunCommit(job, steps);
    EXPECT_EQ(ran, c.ran);
    EXPECT_EQ(result.left, c.left);
    // The job's own outcome must carry the same list as the returned result.
    EXPECT_EQ(job.Outcome().commitLeft, c.left);
    EXPECT_EQ(result.ended, c.ended);
    EXPECT_EQ(result.failed, c.failed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommitStepsTest,
    testing::Values(
        Case{"AllDone", {StepEnd::Done, StepEnd::Done}, {"step 1", "step 2"}, {}, false, false},
        Case{"AFailureTheUserWentOnPast",
             {StepEnd::GoOn, StepEnd::Done},
             {"step 1", "step 2"},
             {},
             false,
             true},
        Case{"AFailureThatEndsTheJob",
             {StepEnd::Done, StepEnd::EndJob, StepEnd::Done, StepEnd::Done},
             {"step 1", "step 2"},
             {"step 3", "step 4"},
             true,
             true},
        Case{"TheLastStepEnds",
             {StepEnd::Done, StepEnd::EndJob},
             {"step 1", "step 2"},
             {},
             true,
             true}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
} // namespace ravelin
