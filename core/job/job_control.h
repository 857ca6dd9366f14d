// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/confirmation_gate.h"
#include "core/platform/file_handle.h"

#include <atomic>

namespace ravelin {

// What the window thread and a running job share, and nothing else: a Stop or Quit
// confirmation that is open (the job pauses at its next stop check or question until it
// closes), a confirmed Stop, and the job's open files, so that a confirmed Quit can close the
// output before the process ends. Owned by the front end's job runner and handed to each job
// by reference; a job that starts finds it cleared.
class JobControl {
  public:
    std::atomic<bool> confirmationOpen{false};
    std::atomic<bool> cancelRequested{false};
    ConfirmationGate resume;

    // Mirrors of the running job's open files, FileHandle::Invalid() when none is open.
    std::atomic<platform::NativeHandle> inputHandle{platform::FileHandle::Invalid()};
    std::atomic<platform::NativeHandle> outputHandle{platform::FileHandle::Invalid()};

    // Waits while a confirmation is open; true when a Stop has been confirmed.
    bool PauseAndCheckStop() {
        if (confirmationOpen) resume.WaitWhileOpen(confirmationOpen);
        return cancelRequested;
    }
    // Called from the window thread when its Stop or Quit box closes.
    void ConfirmationClosed(bool stop) {
        if (stop) cancelRequested = true;
        confirmationOpen = false;
        resume.Signal();
    }
};

} // namespace ravelin
