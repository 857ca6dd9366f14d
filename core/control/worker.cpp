// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/control/worker.h"

#include "core/checksum/checksum_file.h"
#include "core/checksum/fragment_sum_list.h"
#include "core/control/operation_control.h"
#include "core/files/file_io.h"
#include "core/job/ask_user.h"
#include "core/job/job_settings.h"

#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace ravelin {

namespace {

// A job enters its fragment folder; however it ends, the process goes back to the folder it
// was in, so that neither that folder nor a removable disk under it stays busy and the user
// can unmount the disk at once.
class KeepWorkingDirectory {
  public:
    KeepWorkingDirectory() : here_(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)) {}
    ~KeepWorkingDirectory() {
        if (here_.valid() && ::fchdir(here_.get()) == 0) return;
        if (::chdir(StartDirectory.c_str()) == 0) return;
        [[maybe_unused]] const int ignored = ::chdir("/");
    }
    KeepWorkingDirectory(const KeepWorkingDirectory&) = delete;
    KeepWorkingDirectory& operator=(const KeepWorkingDirectory&) = delete;

  private:
    UniqueFd here_;
};

} // namespace

void RunWorker(JobBody body) {
    bool outOfMemory = false;
    try {
        const KeepWorkingDirectory keep;
        body();
    } catch (const EndJob&) {
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    if (outOfMemory) {
        JobSettings.ReachedNormalEnd = false;
        ChecksumList.Clear();
        AskUser("   " + std::string(ChecksumFileErrorText(ChecksumFileResult::OutOfMemory)) + " \t",
                ErrorCaption, MB_OK | MB_ICONHAND);
    }
    JobSettings.InputHandle = -1;
    JobSettings.OutputHandle = -1;
    JobSettings.CancelRequested = false;
    FinishOperation();
}

} // namespace ravelin
