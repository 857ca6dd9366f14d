// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/control/operation_control.h"

#include "core/control/command_line.h"
#include "core/files/file_io.h"
#include "core/job/ask_user.h"
#include "core/job/job_settings.h"
#include "core/job/window_side.h"
#include "core/merge/merge_from_disks.h"
#include "core/merge/merge_from_folder.h"
#include "core/merge/verify_from_folder.h"
#include "core/progress/progress_text.h"
#include "core/split/split_to_disks.h"
#include "core/split/split_to_folder.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace ravelin {

namespace {

WorkerLauncher launcher = nullptr;

// The size box gives at most this many characters; a longer entry (one added from the command
// line) is refused rather than read cut short.
constexpr std::size_t MaxSizeTextLength = 9;

const std::string BadSizeText = "     Incorrect  fragment  size \t";

// Takes the one job slot; false when a job already holds it.
bool ClaimJob() {
    bool idle = false;
    return JobSettings.OperationRunning.compare_exchange_strong(idle, true);
}

void CopyFields(const DialogFields& fields) {
    JobSettings.SourcePath = fields.fileText;
    JobSettings.FragmentFolder = fields.folderText;
    JobSettings.RemoveSource = fields.removeSource;
    JobSettings.CalculateChecksums = fields.calculateChecksums;
}

StartResult Launch(JobBody body) {
    JobSettings.CancelRequested = false; // a late Stop answer of an earlier job must not count
    JobSettings.ReachedNormalEnd = false;
    JobSettings.GaveUpOnError = false;
    JobSettings.NothingToDo = false;
    try {
        if (launcher)
            launcher(body);
        else
            std::thread(RunWorker, body).detach();
    } catch (const std::system_error& error) {
        Window().ShowMessage(
            Format("    The job could not be started: \t\n    %s \t", error.what()), ErrorCaption,
            MB_OK | MB_ICONHAND);
        Window().OnJobFinished();
        JobSettings.OperationRunning = false;
        return StartResult::NoThread;
    }
    JobSettings.AutoStartMode = AutoStart::None;
    return StartResult::Started;
}

} // namespace

void SetWorkerLauncher(WorkerLauncher l) {
    launcher = l;
}

StartResult StartSplit(const DialogFields& fields) {
    if (!ClaimJob()) {
        ConfirmStop();
        return StartResult::AskedToStop;
    }
    JobSettings.JobDirection = Direction::Split;
    Window().SetBusy(true);
    JobSettings.FloppyMode = false;
    JobSettings.FragmentSize = 0;
    const std::string& sizeText = fields.sizeText;
    if (fields.sizeKiB != 0)
        JobSettings.FragmentSize = fields.sizeKiB;
    else if (sizeText.size() <= MaxSizeTextLength)
        JobSettings.FragmentSize = ReadLeadingUnsigned(sizeText);
    if (JobSettings.FragmentSize == 0) {
        if (sizeText == "Floppy") {
            JobSettings.FloppyMode = true;
        } else {
            Window().MarkInputError(InputField::Size);
            Window().ShowMessage(BadSizeText, ErrorCaption, MB_OK | MB_ICONHAND);
            Window().SetBusy(false);
            JobSettings.OperationRunning = false;
            return StartResult::BadSize;
        }
    }
    CopyFields(fields);
    JobSettings.FragmentSize <<= 10;
    Window().ShowJobRunning(Direction::Split);
    return Launch(JobSettings.FloppyMode ? SplitToDisks : SplitToFolder);
}

namespace {

// A merge and a verify start alike: both read a set, from a folder or from disks.
StartResult StartReadingASet(const DialogFields& fields, Direction direction, JobBody fromFolder,
                             JobBody fromDisks) {
    if (!ClaimJob()) {
        ConfirmStop();
        return StartResult::AskedToStop;
    }
    JobSettings.JobDirection = direction;
    Window().SetBusy(true);
    Window().ShowJobRunning(direction);
    JobSettings.FloppyMode = fields.sizeText == "Floppy";
    CopyFields(fields);
    return Launch(JobSettings.FloppyMode ? fromDisks : fromFolder);
}

} // namespace

StartResult StartMerge(const DialogFields& fields) {
    return StartReadingASet(fields, Direction::Merge, MergeFromFolder, MergeFromDisks);
}

StartResult StartVerify(const DialogFields& fields) {
    return StartReadingASet(fields, Direction::Verify, VerifyFromFolder, VerifyFromDisks);
}

void ConfirmStop() {
    if (!JobSettings.OperationRunning) return;
    JobSettings.ConfirmationOpen = true;
    const int answer = Window().ShowMessage("    Do you wish to cancel this operation? \t",
                                            "Stop - Ravelin", MB_YESNO | MB_ICONQUESTION);
    // An answer that comes after its job has ended is dropped; the next start clears the flag
    // too, for the moment between this test and the job's end.
    if (answer == IDYES && JobSettings.OperationRunning) JobSettings.CancelRequested = true;
    JobSettings.ConfirmationOpen = false;
    JobSettings.ResumeEvent.Signal();
}

void ConfirmQuit() {
    if (!JobSettings.OperationRunning) EndProcess(0);
    JobSettings.ConfirmationOpen = true;
    const int answer = Window().ShowMessage(
        "    Do you really wish to quit the program \t\n    without finishing the current "
        "operation? \t",
        "Quit - Ravelin", MB_YESNO | MB_ICONQUESTION);
    if (answer == IDYES) {
        // The partly written output stays on disk, unfinished; nothing is deleted. Room set
        // aside for the rest of it is given back, as when a job ends early.
        const int output = JobSettings.OutputHandle.exchange(-1);
        if (output >= 0) {
            ReleaseUnfilledSpace(output);
            ::close(output);
        }
        EndProcess(0);
    }
    JobSettings.ConfirmationOpen = false;
    JobSettings.ResumeEvent.Signal();
}

void FinishOperation() {
    Window().SetGauge(0);
    ShowJobProgress(0, 0, 1, 0);
    Window().OnJobFinished();
    Window().SetCaption("Ravelin");
    // Cleared last, so that a job started the moment it clears finds the window already idle.
    JobSettings.OperationRunning = false;
    if (JobSettings.QuitWhenDone) EndProcess(0);
}

void EndProcess(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

std::string SizeTextFromCommandLine() {
    if (JobSettings.FloppyMode) return "Floppy";
    if (JobSettings.FragmentSize != 0) return std::to_string(JobSettings.FragmentSize);
    return {};
}

} // namespace ravelin
