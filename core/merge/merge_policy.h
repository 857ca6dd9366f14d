// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/checksum_file.h"
#include "core/files/disk_presence.h"
#include "core/job/front_end.h"
#include "core/job/message_style.h"
#include "core/merge/sha256_verdict.h"
#include "core/recovery/par2_repair.h"
#include "core/transfer/job_policy.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ravelin {

class SetCheck;

// Every question and message of a merge and a verify, in one place: the block loop's failures,
// reading the fragments of a set in turn into the target (or into nothing, for a verify), and
// the jobs' own steps around it. The methods that tell of something the job goes on after
// return false once a Stop was confirmed while their box was open: the job then ends there.
class MergePolicy : public JobPolicy {
  public:
    explicit MergePolicy(Job& job) : JobPolicy(job, true) {}

    // The set's record says a split of it did not finish.
    void SetIncomplete(const std::string& folder, const std::string& base);
    // The target would be one of the set's own files, by name or as a link to one.
    void TargetIsInTheSet(const std::string& target);
    // The set has a fragment numbered 0, which a join from fragment 1 would leave out.
    void NumberedFromZero(const std::string& folder, const std::string& first);
    // Fragments of the set stand at more than one width; those of `joined` are joined. False
    // when a Stop confirmed meanwhile ends the job.
    bool TwoWidths(const std::string& base, const std::vector<int>& widths, int joined);
    // Fragment `number` failed its pair or (`bySha256`) its SHA-256: it and the rest stay.
    bool KeptFrom(std::uint64_t number, bool bySha256);
    // A resume: the record beside `target` is of another set, or of a merge with or without
    // checksums where this one is the other.
    void ResumeRefused(const std::string& target);
    // The target that stands there is what an interrupted merge left, with `fragments` in its
    // record: Answer::Replace, Answer::Resume or Answer::Cancel (the default, and after a confirmed
    // Stop).
    Answer InterruptedMergeFound(const std::string& target, std::uint64_t fragments);
    // The target that stands there cannot be opened again to go on.
    void TargetNotReopened(int error);
    // A resume kept `count` fragments that were removed and that nothing could check. False
    // when a Stop confirmed meanwhile ends the job.
    bool KeptUnchecked(std::uint64_t count);
    // The same of a merge from disks: those fragments' disks are out of the drive.
    bool KeptUncheckedOnDisks(std::uint64_t count);

    // The fragment being read, for the texts that name it.
    void Reading(std::uint64_t number) { reading_ = number; }

    Decision ReadFailed(int error) override;
    Decision WriteFailed(std::uint64_t part, int error) override;
    Decision CloseFailed(std::uint64_t part, int error) override;
    Decision PartFailed(std::uint64_t part, int error) override;

    // The set in a folder. The merge marks the file's field: the set is found by its name.
    void NoFirstFragment(bool markFile);
    void CantOpenFragment(std::uint64_t number, int error);
    bool ShorterThanFirst(std::uint64_t number);
    // Fragment `missing` is not there, but a later one is.
    bool GapAt(std::uint64_t missing);
    // Removing fragment `number` after it was joined failed: Abort, Retry or Ignore.
    Answer CantRemoveFragment(std::uint64_t number, int error);

    // The sets on removable disks: the insert-disk prompt before fragment `number` + 1, with
    // `appended` bytes joined (number 0: before the first), following the disk to wherever the
    // desktop mounts it; true once `folder` holds a disk (false: the user gave up); the
    // fragment at the name given could not be opened; the checksum file's name at the end.
    PromptButton InsertDisk(const DiskPresence& drive, std::uint64_t appended, std::uint64_t number,
                            std::string& name);
    bool DiskIn(const DiskPresence& drive, const std::string& folder);
    bool CantOpenOnDisk(std::uint64_t number, int error);
    PromptButton ChecksumFileName(std::string& name);

    // The verdicts. `first` and `differing` as CompareControlSums gives them; `extraLine`,
    // when given, is one more line of the box that says the sums are equal.
    bool ChecksumFileUnreadable(ChecksumFileResult result);
    bool ChecksumVerdict(long long first, const std::string& differing,
                         const std::string& extraLine);
    // After the checksum verdict: the match in a box of its own when that verdict did not
    // show it (`matchShown`).
    bool Sha256Result(const Sha256Verdict& verdict, bool matchShown);
    // The verdict of another tool's checksum file (ForeignCheck's texts).
    bool OtherSumsResult(const std::string& text, bool matches);
    // A verify's one box: every fault, or that the `count` fragments are complete and intact.
    // Where the job's description offers it and the recovery data can mend the set, the box
    // offers Repair beside OK, and the outcome keeps the answer (repairChosen).
    bool SetCheckResult(const SetCheck& check, std::uint64_t count);
    // Fragments rebuilt from the set's recovery files before the merge: what came back, and
    // that the set is whole.
    bool RebuiltFromRecovery(const RepairResult& repair, const std::string& base);
    // The repair of a set on its own (from a verify's box): what came back, or why nothing
    // changed.
    bool RepairEnded(const RepairResult& repair, const std::string& base);
    // The set's recovery files were refused (`line` names the file and says why): nothing was
    // rebuilt, and the merge goes on to meet the set as it is.
    bool RecoveryRefused(const std::string& line);

    // A merge to a stream: fragment `name` failed its check for `fault`, and the stream ended
    // before its first byte; or the set lacks fragment `number`, called `name`, which the
    // records list or a later fragment shows.
    void StreamStoppedBefore(const std::string& name, const std::string& fault);
    void StreamLacks(std::uint64_t number, const std::string& name);

  private:
    // Tells, then false once a Stop has been confirmed while the box was open.
    bool Told(const std::string& text, const std::string& caption, BoxStyle style);

    std::uint64_t reading_ = 0;
};

// A merge that ended early with fragments 1 to outcome.fragments in its target says so, and
// whether they are gone from their folder (removed as they were joined): a user who took the
// target for junk would lose them. Its record lets the same merge go on.
void LeaveMergeBehind(Job& job, const std::string& base);

} // namespace ravelin
