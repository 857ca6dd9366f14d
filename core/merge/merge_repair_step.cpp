// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/merge_repair_step.h"

#include "core/checksum/checksum_file.h"
#include "core/checksum/fragment_sum_list.h"
#include "core/files/fragment_names.h"
#include "core/files/set_file_names.h"
#include "core/files/set_files.h"
#include "core/job/job.h"
#include "core/job/stop_check.h"
#include "core/merge/fragment_set.h"
#include "core/merge/merge_policy.h"
#include "core/merge/set_check.h"
#include "core/platform/file_calls.h"
#include "core/recovery/par2_repair.h"

#include <cerrno>
#include <sys/stat.h>

namespace ravelin {

namespace {

bool HasRecoveryFiles(platform::NativeHandle folder, const std::string& base) {
    for (const std::string& name : FolderNames(folder))
        if (IsRecoveryFileName(base, name)) return true;
    return false;
}

bool StandsAtSomeWidth(platform::NativeHandle folder, const std::string& base, std::uint64_t number,
                       const std::vector<int>& widths) {
    for (const int width : widths) {
        struct stat info {};
        if (platform::StatAt(folder, FragmentNameInFolder(base, number, width), true, info) == 0)
            return true;
    }
    return false;
}

// Cheap, by names only: fragment 1, or one of those the checksum file counts, is not there.
bool LacksAFragment(platform::NativeHandle folder, const std::string& base) {
    const std::vector<int> widths = FragmentWidthsOfSet(folder, base);
    if (widths.empty()) return true;
    FragmentSumList stored;
    std::uint64_t count = 1;
    if (ReadControlSumFileAt(stored, folder, ChecksumFileName(base), FewMorePairs) ==
        ChecksumFileResult::Done)
        count = std::max<std::uint64_t>(1, stored.Count());
    for (std::uint64_t n = 1; n <= count; ++n)
        if (!StandsAtSomeWidth(folder, base, n, widths)) return true;
    return false;
}

// The repair of the set, as the merge tells it: false when the job ends, as a Stop ends it,
// the repair's temporaries already gone. `proven` as RepairAfterMerge has it, where the
// merge has run.
bool RepairNow(Job& job, MergePolicy& policy, platform::NativeHandle folder,
               const std::string& base, RepairInPassing& repair,
               const std::function<bool(std::uint64_t)>& proven = {}) {
    const RepairResult result = RepairSet(
        folder, base, 0, [&job] { return job.Control().PauseAndCheckStop(); }, {}, proven);
    if (result.error == ECANCELED) return false; // a Stop: the job ends as stopped
    job.Outcome().recovery = VerdictOf(result.before);
    repair.rebuilt = result.rebuilt;
    if (!result.before.refused.empty() && !policy.RecoveryRefused(result.before.refused))
        return false;
    if (!result.rebuilt.empty() && !policy.RebuiltFromRecovery(result, base)) return false;
    return true;
}

} // namespace

bool RepairBeforeMerge(Job& job, MergePolicy& policy, platform::NativeHandle folder,
                       const std::string& base, bool removes, RepairInPassing& repair) {
    repair.recoveryFiles = HasRecoveryFiles(folder, base);
    if (!repair.recoveryFiles || (!removes && !LacksAFragment(folder, base))) return true;
    // Repaired now, the set has nothing left for the merge's own step to mend.
    repair.recoveryFiles = false;
    return RepairNow(job, policy, folder, base, repair);
}

AfterRepair RepairAfterMerge(Job& job, MergePolicy& policy, platform::NativeHandle folder,
                             const std::string& base, bool failed,
                             const std::function<bool(std::uint64_t)>& proven,
                             RepairInPassing& repair) {
    if (!repair.recoveryFiles) return AfterRepair::GoOn;
    repair.recoveryFiles = false;
    if (!failed) {
        // What the merge proved is not read again: the recovery files' own packets are checked,
        // and the slices of any fragment the merge could not prove.
        const RecoveryCheck check = CheckRecovery(
            folder, base, 0, [&job] { return job.Control().PauseAndCheckStop(); }, proven);
        if (check.error == ECANCELED) return AfterRepair::EndJob;
        job.Outcome().recovery = VerdictOf(check);
        if (!check.refused.empty() && !policy.RecoveryRefused(check.refused))
            return AfterRepair::EndJob;
        if (!check.found || check.Intact() || !check.Repairable()) return AfterRepair::GoOn;
    }
    if (!RepairNow(job, policy, folder, base, repair, proven)) return AfterRepair::EndJob;
    return repair.rebuilt.empty() ? AfterRepair::GoOn : AfterRepair::Restart;
}

} // namespace ravelin
