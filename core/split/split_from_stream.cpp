// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/split_from_stream.h"

#include "core/checksum/checksum_file.h"
#include "core/checksum/fragment_sum_list.h"
#include "core/checksum/hash_pipeline.h"
#include "core/checksum/sha256_manifest.h"
#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/fragment_names.h"
#include "core/files/output_open.h"
#include "core/files/partial_record.h"
#include "core/files/path_checks.h"
#include "core/files/set_file_names.h"
#include "core/files/set_lock.h"
#include "core/job/ask_user.h"
#include "core/job/commit_steps.h"
#include "core/job/job.h"
#include "core/platform/folder_files.h"
#include "core/platform/terminal.h"
#include "core/progress/progress_text.h"
#include "core/recovery/gf16.h"
#include "core/split/folder_split_recovery.h"
#include "core/split/set_in_the_way.h"
#include "core/split/split_commit.h"
#include "core/split/split_policy.h"
#include "core/split/split_to_folder.h"
#include "core/transfer/block_loop.h"
#include "core/transfer/checksum_watcher.h"
#include "core/transfer/folder_sink.h"
#include "core/transfer/stream_source.h"

#include <cerrno>
#include <optional>
#include <vector>

namespace ravelin {

namespace {

// Progress without a total, as a disk's: the bytes so far, the fragment being written and how
// full it is.
class StreamProgress final : public Watcher {
  public:
    StreamProgress(JobOutcome& outcome, std::uint64_t fragmentSize)
        : outcome_(outcome), fragmentSize_(fragmentSize) {}
    void Moved(std::uint64_t moved, std::uint64_t part) override {
        outcome_.bytes = moved;
        ShowFragmentProgress(moved, part, fragmentSize_, moved - (part - 1) * fragmentSize_);
        SetGaugeValue(Percent(moved - (part - 1) * fragmentSize_, fragmentSize_));
    }
    void PartEnded(std::uint64_t part, std::uint64_t) override { outcome_.fragments = part; }

  private:
    JobOutcome& outcome_;
    std::uint64_t fragmentSize_;
};

std::uint64_t FreeBytes(const UniqueFd& folder) {
    std::uint64_t bytes = 0;
    return platform::FreeSpace(folder, bytes) == 0 ? bytes : 0;
}

// A split of standard input into a folder, planned: the folder held and the set locked,
// every file of an older set in the way asked about and removed.
struct StreamSplitPlan {
    UniqueFd folder;
    std::optional<SetLock> lock;
    std::uint64_t fragmentSize = 0;
    int width = 0;
    bool checksums = false;
    bool recovering = false;
};

bool TakeLock(Job& job, SplitPolicy& policy, StreamSplitPlan& plan) {
    SetLock::Refusal refusal;
    std::optional<SetLock> lock = SetLock::Take(plan.folder.get(), job.base, refusal);
    if (!lock) {
        policy.SetInUse(job.folder, job.base, refusal);
        return false;
    }
    policy.TellLockStranger(job.folder, *lock);
    plan.lock.emplace(std::move(*lock));
    return true;
}

// How many fragments the stream makes is not known, so none of the files of this set already
// in the folder can be told apart as one the new set will write over: all are asked about.
std::optional<StreamSplitPlan> PlanStreamSplit(Job& job, SplitPolicy& policy) {
    if (!policy.PathsAreGood(PrepareFragmentFolder(job))) return std::nullopt;
    const JobDescription& description = job.Description();
    StreamSplitPlan plan;
    plan.fragmentSize = description.fragmentSize;
    job.Outcome().fragmentSize = plan.fragmentSize;
    plan.checksums = description.checksums;
    plan.folder = OpenFolderForLookups(job.folder);
    if (!plan.folder.valid()) {
        policy.CantFindFolder();
        return std::nullopt;
    }
    if (!TakeLock(job, policy, plan)) return std::nullopt;
    plan.width = description.digits > 0
                     ? description.digits
                     : StreamFragmentWidth(FreeBytes(plan.folder), plan.fragmentSize);
    const SetToWrite set{plan.width, 0, false, 0, false};
    if (ClearTheWay(plan.folder.get(), job.folder, job.base, set, policy) !=
        SplitPolicy::SetAnswer::Replace)
        return std::nullopt;
    plan.recovering = description.recoverySlices > 0;
    if (plan.recovering && policy.KeepsExisting(plan.folder.get(), RecoveryIndexName(job.base),
                                                English("   The recovery file already exists. \t")))
        return std::nullopt;
    return plan;
}

// The record, then the block loop to the stream's end. False when it did not get there:
// what it left is said.
bool RunStreamSplit(Job& job, SplitPolicy& policy, const StreamSplitPlan& plan, SplitSums& s) {
    // Size 0 in the record: a stream's length is known only once it has ended.
    const PartialRecord record{0, plan.fragmentSize, plan.width, {}};
    if (const int error = record.Write(plan.folder.get(), job.base, false)) {
        policy.FolderFault(error);
        return false;
    }
    // Fragments take the permission bits a new file gets here; a stream has none to pass on.
    FolderSink sink(plan.folder.get(), job.base, plan.width, DefaultFileMode(),
                    job.Control().outputHandle);
    StreamSource source(platform::StandardStream(0));
    if (plan.checksums) s.hashes.emplace();
    ChecksumWatcher sums(ChecksumWatcher::Fragments::OfTheSink, s.pairs,
                         s.hashes ? &*s.hashes : nullptr);
    JobOutcome& outcome = job.Outcome();
    StreamProgress progress(outcome, plan.fragmentSize);
    BlockLoop loop(source, sink, policy, job.Buffer(), JobBufferSize);
    if (plan.checksums) loop.Watch(sums);
    loop.Watch(progress);
    const std::size_t block = SplitBlockFor(plan.checksums);
    LoopSettings settings{plan.fragmentSize, block, block};
    // An empty stream still leaves fragment 1, empty, so that a merge gives back the nothing
    // that came in.
    settings.firstPartAtOnce = true;
    if (loop.Run(settings).end == LoopResult::End::Done) return true;
    // Only the fragments that were written whole: the last one begun may be cut short.
    if (outcome.fragments > 0)
        LeaveBehind(job,
                    Format("Stopped: %s holds fragments 1-%llu of %s, an incomplete set",
                           job.folder.c_str(), static_cast<unsigned long long>(outcome.fragments),
                           job.base.c_str()),
                    false);
    return false;
}

// The recovery data comes from the fragments as written, read back from the folder: how many
// there are is known only now. A stream too long for PAR2's input slices keeps its set,
// whole and checked, without recovery files.
CommitStep RecoveryStep(Job& job, SplitPolicy& policy, const StreamSplitPlan& plan) {
    return {"the recovery files " + RecoveryIndexName(job.base), [&job, &policy, &plan] {
                const std::uint64_t count = job.Outcome().fragments;
                if (job.Outcome().bytes == 0) return StepEnd::Done;
                if (count > gf16::MaxInputSlices) {
                    policy.TooManyForRecovery(count);
                    return StepEnd::GoOn;
                }
                const JobDescription& description = job.Description();
                const RecoveryResult saved =
                    SaveRecoveryInFolder(job, plan.folder.get(), job.base, plan.width, count,
                                         RecoverySliceCount(description.recoverySlices,
                                                            description.recoveryPercent, count),
                                         false);
                if (!saved.error) return StepEnd::Done;
                return policy.RecoveryNotSaved(saved.error, saved.file) ? StepEnd::GoOn
                                                                        : StepEnd::EndJob;
            }};
}

} // namespace

int StreamFragmentWidth(std::uint64_t freeBytes, std::uint64_t fragmentSize) {
    if (fragmentSize == 0) return 1;
    // The last fragment may be short: one more than the whole ones that fit.
    return DigitCount(freeBytes / fragmentSize + 1);
}

void SplitFromStream(Job& job) {
    SplitPolicy policy(job);
    SetGaugeValue(0);
    const std::optional<StreamSplitPlan> plan = PlanStreamSplit(job, policy);
    if (!plan) return;
    SplitSums sums;
    if (!RunStreamSplit(job, policy, *plan, sums)) return;
    job.Control().cancelRequested = false;
    std::vector<CommitStep> steps;
    if (plan->checksums)
        AddChecksumSteps(steps, policy, plan->folder.get(), job.base, plan->width, {}, sums);
    if (plan->recovering) steps.push_back(RecoveryStep(job, policy, *plan));
    steps.push_back(RecordRemovalStep(policy, plan->folder.get(), job.base));
    if (!RunCommit(job, steps).ended) job.Outcome().end = JobOutcome::End::Completed;
}

} // namespace ravelin
