// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/job/stop_check.h"

#include "core/job/job_settings.h"

namespace ravelin {

void EndTheJob() {
    throw EndJob{};
}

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

} // namespace ravelin
