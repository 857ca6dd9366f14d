// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/worker.h"

#include "app/ask_user.h"
#include "app/job_settings.h"
#include "app/operation_control.h"
#include "checksum/checksum_file.h"
#include "checksum/control_sum.h"

#include <new>

namespace ravelin {

void EndTheJob() {
    throw EndJob{};
}

// The cancel flag is read after the wait, so a cancel given while the confirmation is open ends
// the job as soon as the wait returns.
void StopCheck() {
    if (JobSettings.ConfirmationOpen)
        JobSettings.ResumeEvent.WaitWhileOpen(JobSettings.ConfirmationOpen);
    if (JobSettings.CancelRequested) EndTheJob();
}

void PauseIfConfirming() {
    if (!JobSettings.ConfirmationOpen) return;
    JobSettings.ResumeEvent.WaitWhileOpen(JobSettings.ConfirmationOpen);
    if (JobSettings.CancelRequested) EndTheJob();
}

void MarkNormalEnd() {
    JobSettings.ReachedNormalEnd = true;
}

void RunWorker(JobBody body) {
    bool outOfMemory = false;
    try {
        body();
    } catch (const EndJob&) {
    } catch (const TC_Kaboom&) {
        outOfMemory = true;
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    if (outOfMemory) {
        // The body may have marked its normal end before memory ran out, so the mark is taken back
        // before the message box opens.
        JobSettings.ReachedNormalEnd = false;
        ChecksumList.Clear();
        AskUser("   " + std::string(ChecksumFileErrorTexts[5]) + " \t", ErrorCaption,
                MB_OK | MB_ICONHAND);
    }
    // Reached after a normal return, an EndJob and an out-of-memory failure alike. Lowering the
    // cancel flag keeps the next job from starting out cancelled.
    JobSettings.InputHandle = -1;
    JobSettings.OutputHandle = -1;
    JobSettings.CancelRequested = false;
    FinishOperation();
}

} // namespace ravelin
