// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/job/commit_steps.h"

#include "core/job/job.h"

namespace ravelin {

// Runs the commit steps one after another and gathers the names of those never reached, for both
// the caller and the job's outcome.
CommitResult RunCommit(Job& job, const std::vector<CommitStep>& steps) {
    CommitResult result;
    std::size_t next = 0;
    while (next < steps.size() && !result.ended) {
        // Moves past the step before its end is known, so the step that ends the job is not listed
        // as left.
        const StepEnd end = steps[next++].run();
        result.failed = result.failed || end != StepEnd::Done;
        result.ended = end == StepEnd::EndJob;
    }
    for (; next < steps.size(); ++next)
        result.left.push_back(steps[next].what);
    job.Outcome().commitLeft = result.left;
    return result;
}

} // namespace ravelin
