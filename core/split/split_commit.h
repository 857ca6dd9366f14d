// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/fragment_sum_list.h"
#include "core/checksum/hash_pipeline.h"
#include "core/files/file_kind.h"
#include "core/job/commit_steps.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace ravelin {

class Job;
class SplitPolicy;

// The sums of a split into a folder, as its run takes them and its commit writes them.
struct SplitSums {
    // The pairs of this split, element 0 belonging to fragment 1, for the checksum file.
    FragmentSumList pairs;
    std::optional<HashPipeline> hashes;
    // Their digests, once the commit has finished the streams and saved the checksum file.
    std::optional<HashPipeline::Result> digests;
    // A step that failed keeps the source of a split that was to remove it: a source whose set
    // lacks a file it was to have stays.
    bool keepSource = false;
};

// The commit's first steps in the folder held as `folder`, of a split with checksums: the
// checksum file, then the SHA-256 manifest (with `modified`, the source's modification time,
// where it has one). A manifest follows only a checksum file that was saved.
void AddChecksumSteps(std::vector<CommitStep>& steps, SplitPolicy& policy,
                      platform::NativeHandle folder, const std::string& base, int width,
                      std::optional<timespec> modified, SplitSums& sums);

// The step that removes the unfinished split's record once the set is whole.
CommitStep RecordRemovalStep(SplitPolicy& policy, platform::NativeHandle folder,
                             const std::string& base);

// The last step, where the source is to go: it goes unless `sums` keep it, and only while its
// name still names the file that was split. Job, policy, names and sums outlive the step.
CommitStep SourceRemovalStep(Job& job, SplitPolicy& policy, const NameInFolder& source,
                             const FileIdentity& identity, const SplitSums& sums);

} // namespace ravelin
