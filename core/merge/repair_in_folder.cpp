// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/repair_in_folder.h"

#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/partial_record.h"
#include "core/files/path_checks.h"
#include "core/files/set_lock.h"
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
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace ravelin {

namespace {

// What a repair holds from its plan to its end: the set's folder and its lock.
struct RepairPlan {
    HeldSet held;
};

// The repair itself, from a held set: Stop and signals end it at its next read, every
// temporary removed; the gauge and the progress line follow the bytes it reads.
RepairResult RunRepair(Job& job, const RepairPlan& plan) {
    Window().SetStatusText(English("Rebuilding fragments from the recovery data..."));
    return RepairSet(
        plan.held.folder.get(), job.base, 0, [&job] { return job.Control().PauseAndCheckStop(); },
        [](std::uint64_t done, std::uint64_t total) {
            Window().SetTransferred(done, total);
            if (total > 0) SetGaugeValue(done * 100 / total);
        });
}

// What came back, in the outcome; the end a success when the set is whole.
void RecordRepair(Job& job, const RepairResult& repair) {
    JobOutcome& outcome = job.Outcome();
    outcome.recovery = VerdictOf(repair.before);
    for (const std::string& name : repair.rebuilt) {
        ++outcome.fragments;
        // The recovery data writes only the set's own names, base.N.
        if (name.size() > job.base.size() + 1)
            outcome.fragmentStates[std::strtoull(name.c_str() + job.base.size() + 1, nullptr, 10)] =
                JobOutcome::FragmentState::Rebuilt;
    }
}

bool Whole(const RepairResult& repair) {
    return repair.error == 0 && repair.before.found && repair.before.Repairable();
}

// A line of the set's, "NAME: text".
void Line(Job& job, const std::string& text) {
    job.Outcome().lines.push_back(job.base + ": " + text);
}

// The window's plan: the paths checked and the set held as a merge holds it, each refusal
// told in its box.
std::optional<RepairPlan> PlanInBoxes(Job& job, MergePolicy& policy) {
    RepairPlan plan;
    if (!policy.PathsAreGood(PrepareFragmentFolder(job)) || !HoldSetToMerge(job, policy, plan.held))
        return std::nullopt;
    return plan;
}

// Holds the set's folder and takes its lock, each refusal told in a line.
bool HoldSetToRepair(Job& job, HeldSet& held) {
    held.folder = OpenFolderForLookups(job.folder);
    if (!held.folder.valid()) {
        job.Outcome().lines.push_back(job.Description().folder + "/: " + ErrorText(errno));
        return false;
    }
    SetLock::Refusal refusal;
    if (std::optional<SetLock> taken = SetLock::Take(held.folder.get(), job.base, refusal))
        held.lock.emplace(std::move(*taken));
    if (!held.lock) {
        Line(job, !refusal.holder.empty() ? "the set is in use by a job of user " + refusal.holder
                                          : "the set is in use (" + ErrorText(refusal.error) + ")");
        return false;
    }
    if (held.lock->Found() != SetLock::Stranger::None)
        Line(job, held.lock->Name() +
                      " is no lock file; it is left alone, and the whole folder is locked instead");
    // An unfinished split has no recovery data for the fragments it has not written yet.
    if (PartialRecord::Exists(held.folder.get(), job.base)) {
        Line(job, "the set is incomplete (an unfinished split); nothing changed");
        return false;
    }
    return true;
}

// The terminal's plan: the paths checked (a bad one told in its box, as for every job), the set
// held, each refusal told in a line.
std::optional<RepairPlan> PlanInLines(Job& job) {
    if (const PathFault fault = CheckJobPaths(job); fault != PathFault::None) {
        MergePolicy(job).PathsAreGood(fault);
        return std::nullopt;
    }
    RepairPlan plan;
    if (!HoldSetToRepair(job, plan.held)) return std::nullopt;
    return plan;
}

// The line that tells how the repair ended.
std::string EndLine(const Job& job, const RepairResult& result) {
    const std::string& base = job.base;
    const RecoveryCheck& check = result.before;
    if (!check.found)
        return "no recovery files " + base + ".par2 in " + job.Description().folder + "/";
    if (result.error == ECANCELED) return "repair stopped; nothing changed";
    // A refused recovery file says so in one line that names it; a failed read names the file
    // it failed on.
    if (result.error)
        return (check.error ? check.Summary(base).Text()
                            : result.file + ": " + ErrorText(result.error)) +
               "; nothing changed";
    if (check.Intact()) return check.Summary(base).Text();
    if (!check.Repairable()) return check.Summary(base).Text() + "; nothing changed";
    std::string rebuilt, aside;
    for (const std::string& name : result.rebuilt)
        rebuilt += (rebuilt.empty() ? "" : ", ") + name;
    for (const std::string& name : result.keptAside)
        aside += (aside.empty() ? "" : ", ") + name;
    return check.Summary(base).Text() + "; rebuilt " + rebuilt +
           (aside.empty() ? "" : "; the damaged kept as " + aside);
}

} // namespace

void RepairInFolder(Job& job) {
    MergePolicy policy(job);
    SetGaugeValue(0);
    const std::optional<RepairPlan> plan = PlanInBoxes(job, policy);
    if (!plan) return;
    const RepairResult repair = RunRepair(job, *plan);
    if (repair.error == ECANCELED) return; // a Stop: the job ends as stopped, nothing told
    RecordRepair(job, repair);
    if (!policy.RepairEnded(repair, job.base)) return;
    if (Whole(repair)) MarkNormalEnd(job);
}

void RepairTellingInLines(Job& job) {
    SetGaugeValue(0);
    const std::optional<RepairPlan> plan = PlanInLines(job);
    if (!plan) return;
    const RepairResult repair = RunRepair(job, *plan);
    RecordRepair(job, repair);
    Line(job, EndLine(job, repair));
    if (Whole(repair)) MarkNormalEnd(job);
}

} // namespace ravelin
