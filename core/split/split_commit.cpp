// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/split_commit.h"

#include "core/checksum/checksum_file.h"
#include "core/files/partial_record.h"
#include "core/files/set_file_names.h"
#include "core/job/job.h"
#include "core/split/source_removal.h"
#include "core/split/split_manifest.h"
#include "core/split/split_policy.h"

namespace ravelin {

// Builds the closing steps of a split, each a label with a closure that does its work when the
// step is run, not when it is built. The steps talk through the shared SplitSums: the checksum
// step fills `digests`, the manifest step reads them, and a failure in either sets `keepSource`,
// which the source's removal obeys. That removal must therefore run after both.
void AddChecksumSteps(std::vector<CommitStep>& steps, SplitPolicy& policy,
                      platform::NativeHandle folder, const std::string& base, int width,
                      std::optional<timespec> modified, SplitSums& sums) {
    const std::string checksumName = ChecksumFileName(base);
    // The closure holds `policy` and `sums` by reference, so both must outlive the step; `folder`
    // is a copied handle that has to stay open until then.
    steps.push_back({"the checksum file " + checksumName, [&policy, &sums, folder, checksumName] {
                         // `hashes` must hold a pipeline by the time this runs, since it is used
                         // without a check.
                         sums.digests = sums.hashes->Finish();
                         const ChecksumFileResult saved =
                             WriteControlSumFileAt(sums.pairs, folder, checksumName);
                         if (saved == ChecksumFileResult::Done) return StepEnd::Done;
                         sums.keepSource = true;
                         // Empty digests are how the manifest step learns that the checksum file
                         // was not saved.
                         sums.digests.reset();
                         return policy.ChecksumFileNotSaved(saved) ? StepEnd::GoOn
                                                                   : StepEnd::EndJob;
                     }});
    steps.push_back(
        {"the manifest " + ManifestFileName(base), [&policy, &sums, folder, base, width, modified] {
             // Without its checksum file the set is told about once, not twice.
             if (!sums.digests) return StepEnd::GoOn;
             const int error = SaveManifestInFolder(folder, *sums.digests, base, width, modified);
             if (error == 0) return StepEnd::Done;
             // Set before the user is asked, so the source stays even when the answer is to go on.
             sums.keepSource = true;
             return policy.ManifestNotSaved(error) ? StepEnd::GoOn : StepEnd::EndJob;
         }});
}

CommitStep RecordRemovalStep(SplitPolicy& policy, platform::NativeHandle folder,
                             const std::string& base) {
    return {"the removal of the record " + RecordFileName(base), [&policy, folder, base] {
                // The user gets no choice to go on here: a record that cannot be removed is
                // reported and ends the job.
                if (const int error = PartialRecord::Remove(folder, base)) {
                    policy.FolderFault(error);
                    return StepEnd::EndJob;
                }
                return StepEnd::Done;
            }};
}

CommitStep SourceRemovalStep(Job& job, SplitPolicy& policy, const NameInFolder& source,
                             const FileIdentity& identity, const SplitSums& sums) {
    return {"the removal of the source " + source.name, [&job, &policy, &source, &identity, &sums] {
                // A kept source counts as Done without a question, and `sourceRemoved` is left
                // untouched.
                if (sums.keepSource) return StepEnd::Done;
                // The 0 says there is no earlier error to report, so only the identity check or
                // the removal itself can give a reason.
                const std::string reason = RemoveSplitSource(source, identity, 0);
                job.Outcome().sourceRemoved = reason.empty();
                if (reason.empty()) return StepEnd::Done;
                return policy.SourceNotRemoved(reason) ? StepEnd::GoOn : StepEnd::EndJob;
            }};
}

} // namespace ravelin
