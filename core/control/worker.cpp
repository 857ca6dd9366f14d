// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/control/worker.h"

#include "core/checksum/checksum_file.h"
#include "core/checksum/fragment_sum_list.h"
#include "core/job/ask_user.h"
#include "core/job/front_end.h"

#include <new>
#include <optional>

namespace ravelin {

namespace {

const std::string OutOfMemoryText =
    "   " + std::string(ChecksumFileErrorText(ChecksumFileResult::OutOfMemory)) + " \t";

// Leaves the control as the next job must find it.
void ClearControl(JobControl& control) {
    // A Quit answer takes outputHandle out of the control and closes it, so a handle left here
    // after its job could make it close a descriptor since reused.
    control.inputHandle = platform::FileHandle::Invalid();
    control.outputHandle = platform::FileHandle::Invalid();
    control.cancelRequested = false;
}

} // namespace

JobOutcome RunWorker(JobBody body, JobDescription description, JobControl& control) {
    std::optional<Job> job;
    try {
        job.emplace(std::move(description), control);
    } catch (const std::bad_alloc&) {
        // Not even the job's buffer: there is no job to ask through.
        JobOutcome outcome;
        if (!control.PauseAndCheckStop()) {
            Window().ShowMessage(OutOfMemoryText, ErrorCaption, BoxStyle::Ok | BoxStyle::StopIcon);
            outcome.gaveUpOnError = true;
            outcome.problems.push_back(OutOfMemoryText);
        }
        ClearControl(control);
        return outcome;
    }
    bool outOfMemory = false;
    try {
        body(*job);
    } catch (const EndJob&) {
    } catch (const std::bad_alloc&) {
        // Only noted here: the box is asked for after the handler, when unwinding has already
        // released what the body held.
        outOfMemory = true;
    }
    JobOutcome& outcome = job->Outcome();
    if (outOfMemory) {
        outcome.end = JobOutcome::End::Failed;
        AskUser(*job, OutOfMemoryText, ErrorCaption, BoxStyle::Ok | BoxStyle::StopIcon);
    }
    // Only a Failed end turns into Stopped, so a job that finished before a late Stop keeps its
    // result. This must read the flag before ClearControl resets it.
    if (outcome.end == JobOutcome::End::Failed && control.cancelRequested)
        outcome.end = JobOutcome::End::Stopped;
    // `outcome` refers into the job, so it is moved out before reset() destroys it.
    JobOutcome ended = std::move(outcome);
    job.reset();
    ClearControl(control);
    return ended;
}

} // namespace ravelin
