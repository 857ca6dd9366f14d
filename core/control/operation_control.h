// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/control/worker.h"

#include <cstdint>
#include <string>

namespace ravelin {

// What the dialog holds when Split or Merge is pressed.
struct DialogFields {
    std::string fileText;
    std::string folderText;
    std::string sizeText; // the size box's selected text
    bool removeSource = false;
    bool calculateChecksums = false;
    // A size in KiB already read by the front end (the terminal's size units); taken in place
    // of sizeText when above 0.
    std::uint64_t sizeKiB = 0;
};

enum class StartResult {
    Started,     // a worker runs
    AskedToStop, // a job was already running: the Stop confirmation was shown instead
    BadSize,     // the size message was shown; the dialog is idle again
    NoThread,    // the worker could not be started; its message was shown
};

// Start a job from the dialog's fields (window thread, or the unattended start). One job at a
// time: from here until FinishOperation, OperationRunning is set, so a second Split or Merge
// asks to stop the first instead of starting another.
StartResult StartSplit(const DialogFields& fields);
StartResult StartMerge(const DialogFields& fields);
// Checks the set of fragments without joining it; the dialog's fields as for a merge.
StartResult StartVerify(const DialogFields& fields);

// For tests: the worker body that the last start chose, and a way to run jobs in place of a
// thread. Null means start a detached std::thread.
using WorkerLauncher = void (*)(JobBody body);
void SetWorkerLauncher(WorkerLauncher launcher);

// The Stop confirmation; window thread.
void ConfirmStop();
// The Quit button: ends the process at once when idle, asks during a job; returns only when
// the user answered No.
void ConfirmQuit();

// Every worker's last act, on the worker thread: gauge and status back to rest, the dialog
// idle, and with QuitWhenDone the end of the process with status 0.
void FinishOperation();

// Flushes the standard streams and ends the process at once, without waiting for a worker.
[[noreturn]] void EndProcess(int status);

// The size text the dialog shows after the unattended start copies the command line in:
// "Floppy" in removable-disk mode, the KB number when above 0, else empty.
std::string SizeTextFromCommandLine();

} // namespace ravelin
