// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/repair_in_folder.h"

#include "core/files/path_checks.h"
#include "core/job/ask_user.h"
#include "core/job/front_end.h"
#include "core/job/job.h"
#include "core/job/stop_check.h"
#include "core/merge/fragment_set.h"
#include "core/merge/merge_policy.h"
#include "core/merge/set_check.h"
#include "core/progress/progress_text.h"
#include "core/recovery/par2_repair.h"

#include <cerrno>
#include <cstdlib>

namespace ravelin {

void RepairInFolder(Job& job) {
    MergePolicy policy(job);
    SetGaugeValue(0);
    if (!policy.PathsAreGood(PrepareFragmentFolder(job))) return;
    HeldSet held;
    if (!HoldSetToMerge(job, policy, held)) return;
    Window().SetStatusText(English("Rebuilding fragments from the recovery data..."));
    const RepairResult repair = RepairSet(
        held.folder.get(), job.base, 0, [&job] { return job.Control().PauseAndCheckStop(); },
        [](std::uint64_t done, std::uint64_t total) {
            if (total > 0) SetGaugeValue(done * 100 / total);
        });
    if (repair.error == ECANCELED) StopCheck(job);
    JobOutcome& outcome = job.Outcome();
    outcome.recovery = VerdictOf(repair.before);
    for (const std::string& name : repair.rebuilt) {
        ++outcome.fragments;
        // The recovery data writes only the set's own names, base.N.
        if (name.size() > job.base.size() + 1)
            outcome.fragmentStates[std::strtoull(name.c_str() + job.base.size() + 1, nullptr, 10)] =
                JobOutcome::FragmentState::Rebuilt;
    }
    if (!policy.RepairEnded(repair, job.base)) return;
    if (repair.error == 0 && repair.before.found && repair.before.Repairable()) MarkNormalEnd(job);
}

} // namespace ravelin
