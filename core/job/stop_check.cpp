// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/job/stop_check.h"

#include "core/job/job.h"

namespace ravelin {

// Ends a job by throwing EndJob, or marks its outcome Completed without stopping it.
void EndTheJob() {
    throw EndJob{};
}

void MarkNormalEnd(Job& job) {
    job.Outcome().end = JobOutcome::End::Completed;
}

} // namespace ravelin
