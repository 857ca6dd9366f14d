// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/control/worker.h"
#include "core/job/front_end.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace ravelin {

// How a repair tells what it met: in boxes (the window's), or in the outcome's lines, said by
// the front end at the job's end (the terminal's).
enum class RepairTelling { Boxes, Lines };

enum class StartResult {
    Started,     // a worker runs
    AskedToStop, // a job was already running: the Stop confirmation was shown instead
    BadSize,     // the size message was shown; the dialog is idle again
    NoThread,    // the worker could not be started; its message was shown
};

// Why a front end's values start no job: the box at fault, which takes the focus, and the
// error message told.
struct StartRefusal {
    InputField field = InputField::Size;
    std::string text;
};

// A split's size that is no number of KB, nor removable disks.
StartRefusal SizeRefusal();

// A front end's job runner: the one job slot, the control the running job shares with the
// window thread, and how the last job ended. Each front end owns one, which must outlive every
// job it starts; starts, ConfirmStop and ConfirmQuit come from the window thread (or the
// unattended start), FinishOperation from the worker.
class OperationControl {
  public:
    // Hands a started job to a thread: `body` and `description` are what the start chose, and
    // `run` runs the job to its end on the calling thread, FinishOperation included. Empty
    // means a detached std::thread; tests put their own. Throwing std::system_error tells the
    // start that no thread could be had.
    using WorkerLauncher = std::function<void(JobBody body, const JobDescription& description,
                                              std::function<void()> run)>;

    OperationControl() = default;
    OperationControl(const OperationControl&) = delete;
    OperationControl& operator=(const OperationControl&) = delete;

    // Start the job a front end described; each start sets the description's kind. One job at
    // a time: from here until FinishOperation, Running() is true, so a second Split or Merge
    // asks to stop the first instead of starting another. A split needs a fragment size or
    // removable disks, else it is refused as Refuse(SizeRefusal()) is.
    StartResult StartSplit(JobDescription description);
    StartResult StartMerge(JobDescription description);
    // Checks the set of fragments without joining it; described as a merge is.
    StartResult StartVerify(JobDescription description);
    // The refusal of values that describe no job, told where a start would have started it:
    // a running job is asked to stop instead, as by a start.
    StartResult Refuse(const StartRefusal& refusal);
    // Rebuilds the set's lost fragments from its recovery files, a job like the others: Stop
    // ends it at its next read, its temporaries removed and the set unlocked. Described as a
    // verify is.
    StartResult StartRepair(JobDescription description,
                            RepairTelling telling = RepairTelling::Boxes);

    void SetWorkerLauncher(WorkerLauncher launcher);

    // Runs `body` on the calling thread as a started job runs, from the claim of the slot to
    // FinishOperation, for a caller that has its job ready; nothing when a job holds the slot.
    std::optional<JobOutcome> RunHere(JobBody body, JobDescription description);

    // The Stop confirmation; window thread. True when it stopped the job: Yes, answered while
    // the job still ran. Read after the answer, the job's flags could already be those of a
    // job that has ended and been cleared.
    bool ConfirmStop();
    // The Quit button: ends the process at once when idle, asks during a job; returns only
    // when the user answered No.
    void ConfirmQuit();

    // Every worker's last act, on the worker thread: the outcome kept as the last one, gauge
    // and status back to rest, the dialog idle, and with QuitWhenDone the end of the process
    // with status 0.
    void FinishOperation(const JobOutcome& outcome);

    // A job holds the slot, from its start until its FinishOperation has cleared it.
    bool Running() const { return running_; }
    // A Stop or Quit confirmation is open.
    bool ConfirmationOpen() const { return control_.confirmationOpen; }
    JobControl& Control() { return control_; }

    // The description of the running job, or of the last one.
    JobDescription LastDescription() const;
    // How the last job ended; a job that has not reached FinishOperation yet counts as Failed.
    JobOutcome LastOutcome() const;

    // /QUIT: the process ends with the job.
    void SetQuitWhenDone(bool quit) { quitWhenDone_ = quit; }
    bool QuitWhenDone() const { return quitWhenDone_; }

  private:
    bool ClaimJob();
    // Makes the slot's job `description`: no Stop confirmed, no outcome yet.
    void Begin(const JobDescription& description);
    StartResult Launch(JobBody body, JobDescription description);
    // Runs the job, and where its verify's box was answered with Repair the repair of that set
    // after it, a job of its own in the same slot; the outcome of the last.
    JobOutcome RunToEnd(JobBody body, const JobDescription& description);
    StartResult StartReadingASet(JobDescription description, JobKind direction, JobBody fromFolder,
                                 JobBody fromDisks);
    // The refusal told with the slot held, as the start that claimed it ends.
    StartResult TellRefusal(const StartRefusal& refusal);

    std::atomic<bool> running_{false};
    std::atomic<bool> quitWhenDone_{false};
    JobControl control_;
    WorkerLauncher launcher_;
    mutable std::mutex mutex_; // guards the two below, which the worker writes at its end
    JobDescription description_;
    JobOutcome outcome_;
};

// Flushes the standard streams and ends the process at once, without waiting for a worker.
[[noreturn]] void EndProcess(int status);

} // namespace ravelin
