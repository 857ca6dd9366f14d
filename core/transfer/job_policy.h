// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/disk_presence.h"
#include "core/files/path_checks.h"
#include "core/files/set_lock.h"
#include "core/job/job.h"
#include "core/job/message_style.h"
#include "core/transfer/transfer_policy.h"

#include <cstdint>
#include <string>

namespace ravelin {

// What every job does about its block loop's failures and stop checks, through the job's
// front end: the stop check waits while a Stop or Quit confirmation is open and ends the
// loop once a Stop is confirmed; an output that cannot be opened is asked about with the
// create question, or settled by the job's policy for existing files. Each job's own policy
// adds its texts for the rest. All of a job's questions go through its policy.
class JobPolicy : public TransferPolicy {
  public:
    // `target`: the loop's parts are a merge's target, not numbered fragments, in the texts.
    JobPolicy(Job& job, bool target) : job_(job), target_(target) {}

    bool Continue() override;
    Decision OpenFailed(std::uint64_t part, const OpenFailure& failure, bool& replace) override;

    // A message box; the button pressed, or Answer::Stopped once a Stop was confirmed.
    Answer Ask(const std::string& text, const std::string& caption, BoxStyle style);
    // The question after a failure that may be tried again: true when `wanted` was pressed
    // and no Stop was confirmed while the box was open.
    bool TryAgain(const std::string& text, BoxStyle style, Answer wanted);
    // A box that only tells of an error.
    void Tell(const std::string& text);
    // The fragment folder could not be found or opened.
    void CantFindFolder();
    // Another job holds the set; `error` when the lock could not be taken at all.
    void SetInUse(const std::string& folder, const std::string& base, int error,
                  const std::string& holder = {});
    void SetInUse(const std::string& folder, const std::string& base,
                  const SetLock::Refusal& refusal) {
        SetInUse(folder, base, refusal.error, refusal.holder);
    }
    // Something else than a lock file stood at the set's lock file's name: told, and the job
    // goes on with the folder locked.
    void TellLockStranger(const std::string& folder, const SetLock& lock);
    // Before the first disk of a disk job: its record cannot be kept in the state folder,
    // for the reason `error`; the job goes on without one.
    void NoRecordKept(int error);
    // The record at `record` is no record this program can take up (another form, or longer
    // than the job's own could be): told, and the job goes on as though there were none.
    void RecordRefused(const std::string& record);
    // --resume found no unfinished job of `file` to take up: the job starts from the
    // beginning.
    void NothingToResume(const std::string& file);
    // Tells what is wrong with the job's paths; true when nothing is.
    bool PathsAreGood(PathFault fault);
    // Before a fragment, the checksum file or the manifest is created or opened in
    // removable-disk mode: true once `folder` holds a disk, after the no-disk box
    // (Retry/Cancel) as often as the user retries; false when the user pressed Cancel or a Stop
    // was confirmed, and the job ends as a Cancel at the prompt ends it.
    bool WaitForDisk(const DiskPresence& drive, const std::string& folder);

    // The create question's first lines for part `number` (0: the target).
    static std::string CreateFailure(std::uint64_t number, const std::string& reason);

  protected:
    // The part about to be opened again is a new file: a file with data at its name may be
    // replaced unasked once more.
    void PartMadeAnew() { replacedPart_ = 0; }

    Job& job_;

  private:
    bool target_;
    std::uint64_t replacedPart_ = 0; // the part whose file with data was replaced unasked
};

} // namespace ravelin
