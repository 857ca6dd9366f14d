// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_handle.h"
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ravelin {

class Job;
class MergePolicy;

// A merge with checksums mends its set from the set's recovery files in passing. An intact set
// is read once, by the merge itself: the recovery files are consulted for a fragment the merge
// found missing or failing its check, and only then is the set read for the repair.
struct RepairInPassing {
    bool recoveryFiles = false;       // the set has NAME.par2 or a volume beside it
    std::vector<std::string> rebuilt; // fragments the recovery files gave back, by name
};

// What the merge does once the set's recovery files were consulted after its loop.
enum class AfterRepair {
    GoOn,    // nothing was rebuilt: the merge's verdicts judge the set as it is
    Restart, // fragments were rebuilt: the merge runs again over the mended set
    EndJob,  // a Stop, or a box answered so, ended the job
};

// The plan's step, before the set is surveyed: a set that lacks one of its fragments (by the
// count the checksum file gives) is repaired first, as is every set of a merge that removes its
// fragments, whose proven fragments would be gone before a repair could read them. False when
// the job ends (a Stop, or a box answered so).
bool RepairBeforeMerge(Job& job, MergePolicy& policy, platform::NativeHandle folder,
                       const std::string& base, bool removes, RepairInPassing& repair);

// The run's step, after the merge's loop: `failed` says that a fragment failed its check or
// was missing; `proven(n)` that the merge proved fragment n by its SHA-256, so that neither the
// recovery check nor the repair reads it again.
AfterRepair RepairAfterMerge(Job& job, MergePolicy& policy, platform::NativeHandle folder,
                             const std::string& base, bool failed,
                             const std::function<bool(std::uint64_t)>& proven,
                             RepairInPassing& repair);

} // namespace ravelin
