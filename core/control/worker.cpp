// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/control/worker.h"

#include "core/checksum/checksum_file.h"
#include "core/checksum/fragment_sum_list.h"
#include "core/control/operation_control.h"
#include "core/job/ask_user.h"
#include "core/job/job_settings.h"

#include <new>

namespace ravelin {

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
        JobSettings.ReachedNormalEnd = false;
        ChecksumList.Clear();
        AskUser("   " + std::string(ChecksumFileErrorText(ChecksumFileResult::OutOfMemory)) + " \t", ErrorCaption,
                MB_OK | MB_ICONHAND);
    }
    JobSettings.InputHandle = -1;
    JobSettings.OutputHandle = -1;
    JobSettings.CancelRequested = false;
    FinishOperation();
}

} // namespace ravelin
