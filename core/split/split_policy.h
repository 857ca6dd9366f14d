// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/checksum_file.h"
#include "core/platform/file_handle.h"
#include "core/transfer/job_policy.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ravelin {

// Every question and message of a split, in one place: the block loop's failures and the
// split's own steps around it.
class SplitPolicy : public JobPolicy {
  public:
    explicit SplitPolicy(Job& job) : JobPolicy(job, false) {}

    Decision ReadFailed(int error) override;
    Decision WriteFailed(std::uint64_t part, int error) override;
    Decision CloseFailed(std::uint64_t part, int error) override;

    void CantOpenSource(int error);
    void NothingToDo();
    // With the policy Keep for existing files: true, after telling the user, when a file
    // with data stands at `name` in the folder held as `folder` (or something that is no
    // regular file), so that the job can refuse before it writes anything.
    bool KeepsExisting(platform::NativeHandle folder, const std::string& name,
                       std::uint64_t number);
    bool KeepsExisting(platform::NativeHandle folder, const std::string& name,
                       const Message& message);
    // The source could not be removed, for `reason`. False when a Stop confirmed meanwhile
    // ends the job.
    bool SourceNotRemoved(const std::string& reason);
    bool ChecksumFileNotSaved(ChecksumFileResult result);
    bool ManifestNotSaved(int error);
    static Message ManifestSaveErrorText(int error);
    // Recovery data was asked for a set of more fragments than PAR2 has input slices.
    void TooManyForRecovery(std::uint64_t count);
    bool RecoveryNotSaved(int error, const std::string& file);

    // Files of set `base` stand in `folder` before the split writes: fragments at any width
    // and of any number, its checksum file, its manifest, an unfinished split's record. One
    // question for all of them, Cancel by default; true when they are to be replaced.
    // With `resumable` (an interrupted split's record is among them) Resume is a third answer.
    enum class SetAnswer { Replace, Resume, Cancel };
    SetAnswer ReplacesExistingSet(const std::vector<std::string>& files, const std::string& folder,
                                  const std::string& base, bool resumable);
    void FolderFault(int error);
    // The source differs from what was split: the set does not hold it as it is now.
    void SourceChanged();
    // The unfinished set in the folder was cut from another file, or at another size.
    void ResumeRefused(const std::string& folder, const std::string& base);

  private:
    // Tells, then false once a Stop has been confirmed while the box was open.
    bool TellAndGoOn(const Message& text);
};

} // namespace ravelin
