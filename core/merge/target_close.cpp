// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/target_close.h"

#include "core/files/file_io.h"
#include "core/job/ask_user.h"
#include "core/job/stop_check.h"

namespace ravelin {

// Shows the error first, then ends the job; EndTheJob must not come back, as this function is
// declared noreturn.
void FailedTargetClose(Job& job, int error) {
    AskUser(job,
            Format("   Error saving data to target file: \t\n   %s \t", ErrorText(error).c_str()),
            ErrorCaption, MB_OK | MB_ICONHAND);
    EndTheJob();
}

} // namespace ravelin
