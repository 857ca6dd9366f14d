// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ravelin {

class Job;

// How one step of a job's commit ended.
enum class StepEnd {
    Done,   // it did its work
    GoOn,   // it failed, the user was told and chose to go on: the later steps still run
    EndJob, // it failed and the job ends here: the later steps do not run
};

// One step of the commit that makes a job's result whole once its bytes have moved: a
// checksum file written, a record removed, a flush, an identity checked, inputs removed. A
// step asks the user about its own failure, through its job's policy, before it returns.
struct CommitStep {
    // What the step makes or removes, as the outcome names what a stopped commit left undone:
    // "the checksum file big.zip.tal".
    std::string what;
    std::function<StepEnd()> run;
};

// What the driver did with the steps.
struct CommitResult {
    bool ended = false;            // a step ended the job
    bool failed = false;           // a step failed, whether or not the job went on
    std::vector<std::string> left; // the steps not run, by `what`, in order
};

// Runs the steps in order and stops at the first that ends the job. The steps left undone
// join the job's outcome (`JobOutcome::commitLeft`), so that a front end can say what a job
// that ended here did not finish.
CommitResult RunCommit(Job& job, const std::vector<CommitStep>& steps);

} // namespace ravelin
