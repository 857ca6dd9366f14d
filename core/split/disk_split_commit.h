// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_io.h"
#include "core/job/commit_steps.h"
#include "core/split/disk_split_plan.h"
#include "core/split/disk_split_recovery.h"
#include "core/split/split_commit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ravelin {

class DiskSplitPolicy;
class Job;

// What the run of a split across disks hands its commit.
struct DiskSplitRun {
    SplitSums sums;
    FragmentLengths lengths; // for the recovery files
    std::uint64_t parts = 0; // the fragments of the set
    std::string lastFolder;  // the folder of the last fragment, as the sink named it
    // The folder the checksum file went to, held from its disk's wait on: the manifest beside
    // it is made relative to it, on that disk, whatever is mounted at its path meanwhile.
    std::string sumsFolderPath;
    UniqueFd sumsFolder;
};

// The commit of a split across disks: the checksum file and the manifest on the disk in the
// drive at the end (the user may change disks until one has room), the recovery files on
// disks of their own, the record's removal, and the source's removal on request.
std::vector<CommitStep> DiskSplitCommit(Job& job, DiskSplitPolicy& policy, DiskSplitPlan& plan,
                                        DiskSplitRun& run);

} // namespace ravelin
