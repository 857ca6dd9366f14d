// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/control/operation_control.h"

#include "core/files/file_io.h"
#include "core/job/ask_user.h"
#include "core/job/front_end.h"
#include "core/merge/merge_from_disks.h"
#include "core/merge/merge_from_folder.h"
#include "core/merge/merge_to_stream.h"
#include "core/merge/repair_in_folder.h"
#include "core/merge/verify_from_folder.h"
#include "core/progress/progress_text.h"
#include "core/split/split_from_stream.h"
#include "core/split/split_to_disks.h"
#include "core/split/split_to_folder.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <system_error>
#include <thread>

namespace ravelin {

namespace {

const std::string BadSizeText = English("     Incorrect  fragment  size \t");

} // namespace

StartRefusal SizeRefusal() {
    return StartRefusal{InputField::Size, BadSizeText};
}

bool OperationControl::ClaimJob() {
    bool idle = false;
    return running_.compare_exchange_strong(idle, true);
}

void OperationControl::SetWorkerLauncher(WorkerLauncher launcher) {
    launcher_ = std::move(launcher);
}

void OperationControl::Begin(const JobDescription& description) {
    control_.cancelRequested = false; // a late Stop answer of an earlier job must not count
    std::lock_guard lock(mutex_);
    description_ = description;
    outcome_ = JobOutcome{};
}

// The repair goes on in the slot of the verify that asked for it: the window stays busy, and
// its Stop stops the repair.
JobOutcome OperationControl::RunToEnd(JobBody body, const JobDescription& description) {
    const JobOutcome outcome = RunWorker(body, description, control_);
    if (!outcome.repairChosen || description.kind != JobKind::Verify) return outcome;
    JobDescription repair = description;
    repair.kind = JobKind::Repair;
    Begin(repair);
    return RunWorker(RepairInFolder, repair, control_);
}

std::optional<JobOutcome> OperationControl::RunHere(JobBody body, JobDescription description) {
    if (!ClaimJob()) return std::nullopt;
    Begin(description);
    const JobOutcome outcome = RunToEnd(body, description);
    FinishOperation(outcome);
    return outcome;
}

StartResult OperationControl::Launch(JobBody body, JobDescription description) {
    Begin(description);
    // The job runs on its own copy of the description; this object outlives it.
    std::function<void()> run = [this, body, description] {
        FinishOperation(RunToEnd(body, description));
    };
    try {
        if (launcher_)
            launcher_(body, description, std::move(run));
        else
            std::thread(std::move(run)).detach();
    } catch (const std::system_error& error) {
        Window().ShowMessage(
            Format("    The job could not be started: \t\n    %s \t", error.what()), ErrorCaption,
            BoxStyle::Ok | BoxStyle::StopIcon);
        Window().OnJobFinished();
        running_ = false;
        return StartResult::NoThread;
    }
    return StartResult::Started;
}

StartResult OperationControl::TellRefusal(const StartRefusal& refusal) {
    Window().MarkInputError(refusal.field);
    Window().ShowMessage(refusal.text, ErrorCaption, BoxStyle::Ok | BoxStyle::StopIcon);
    Window().SetBusy(false);
    running_ = false;
    return StartResult::BadSize;
}

StartResult OperationControl::Refuse(const StartRefusal& refusal) {
    if (!ClaimJob()) {
        ConfirmStop();
        return StartResult::AskedToStop;
    }
    Window().SetBusy(true);
    return TellRefusal(refusal);
}

StartResult OperationControl::StartSplit(JobDescription description) {
    if (!ClaimJob()) {
        ConfirmStop();
        return StartResult::AskedToStop;
    }
    Window().SetBusy(true);
    description.kind = JobKind::Split;
    if (description.removableDisks)
        description.fragmentSize = 0; // each disk's free space sets it
    else if (description.fragmentSize == 0)
        return TellRefusal(SizeRefusal());
    Window().ShowJobRunning(JobKind::Split);
    const bool stream = description.standardStream && !description.removableDisks;
    const JobBody body = description.removableDisks ? SplitToDisks
                         : stream                   ? SplitFromStream
                                                    : SplitToFolder;
    return Launch(body, std::move(description));
}

// A merge and a verify start alike: both read a set, from a folder or from disks.
StartResult OperationControl::StartReadingASet(JobDescription description, JobKind direction,
                                               JobBody fromFolder, JobBody fromDisks) {
    if (!ClaimJob()) {
        ConfirmStop();
        return StartResult::AskedToStop;
    }
    Window().SetBusy(true);
    Window().ShowJobRunning(direction);
    description.kind = direction;
    description.fragmentSize = 0; // the set's own
    const bool stream =
        direction == JobKind::Merge && !description.removableDisks && description.standardStream;
    const JobBody body = description.removableDisks ? fromDisks
                         : stream                   ? MergeToStream
                                                    : fromFolder;
    return Launch(body, std::move(description));
}

StartResult OperationControl::StartMerge(JobDescription description) {
    return StartReadingASet(std::move(description), JobKind::Merge, MergeFromFolder,
                            MergeFromDisks);
}

StartResult OperationControl::StartVerify(JobDescription description) {
    return StartReadingASet(std::move(description), JobKind::Verify, VerifyFromFolder,
                            VerifyFromDisks);
}

bool OperationControl::ConfirmStop() {
    if (!running_) return false;
    control_.confirmationOpen = true;
    const Answer answer =
        Window().ShowMessage(English("    Do you wish to cancel this operation? \t"),
                             English("Stop - Ravelin"), BoxStyle::YesNo | BoxStyle::QuestionIcon);
    // An answer that comes after its job has ended is dropped; the next start clears the flag
    // too, for the moment between this test and the job's end.
    const bool stopped = answer == Answer::Yes && running_;
    control_.ConfirmationClosed(stopped);
    return stopped;
}

void OperationControl::ConfirmQuit() {
    if (!running_) EndProcess(0);
    control_.confirmationOpen = true;
    const Answer answer = Window().ShowMessage(
        English("    Do you really wish to quit the program \t\n    without finishing the current "
                "operation? \t"),
        English("Quit - Ravelin"), BoxStyle::YesNo | BoxStyle::QuestionIcon);
    if (answer == Answer::Yes) {
        // The partly written output stays on disk, unfinished; nothing is deleted. Room set
        // aside for the rest of it is given back, as when a job ends early.
        platform::FileHandle output(
            control_.outputHandle.exchange(platform::FileHandle::Invalid()));
        if (output.Valid()) {
            ReleaseUnfilledSpace(output.get());
            output.Close();
        }
        EndProcess(0);
    }
    control_.ConfirmationClosed(false);
}

void OperationControl::FinishOperation(const JobOutcome& outcome) {
    {
        std::lock_guard lock(mutex_);
        outcome_ = outcome;
    }
    Window().SetGauge(0);
    ShowJobProgress(0, 0, 1, 0);
    Window().OnJobFinished();
    Window().SetCaption("Ravelin");
    const bool quit = quitWhenDone_;
    // Cleared last, so that a job started the moment it clears finds the window already idle.
    // Nothing of this object is touched after it: its owner may go once it reads idle.
    running_ = false;
    if (quit) EndProcess(0);
}

JobDescription OperationControl::LastDescription() const {
    std::lock_guard lock(mutex_);
    return description_;
}

JobOutcome OperationControl::LastOutcome() const {
    std::lock_guard lock(mutex_);
    return outcome_;
}

void EndProcess(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

StartResult OperationControl::StartRepair(JobDescription description, RepairTelling telling) {
    if (!ClaimJob()) {
        ConfirmStop();
        return StartResult::AskedToStop;
    }
    Window().SetBusy(true);
    Window().ShowJobRunning(JobKind::Repair);
    const JobBody body = telling == RepairTelling::Lines ? RepairTellingInLines : RepairInFolder;
    description.kind = JobKind::Repair;
    description.fragmentSize = 0; // the set's own
    return Launch(body, std::move(description));
}

} // namespace ravelin
