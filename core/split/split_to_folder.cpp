// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/split_to_folder.h"

#include "core/files/durable_group.h"
#include "core/files/file_io.h"
#include "core/files/partial_record.h"
#include "core/files/set_file_names.h"
#include "core/files/transfer_buffer.h"
#include "core/job/ask_user.h"
#include "core/job/commit_steps.h"
#include "core/job/job.h"
#include "core/platform/handle_copy.h"
#include "core/progress/progress_text.h"
#include "core/split/folder_split_recovery.h"
#include "core/split/split_commit.h"
#include "core/split/split_plan.h"
#include "core/split/split_policy.h"
#include "core/transfer/block_loop.h"
#include "core/transfer/checksum_watcher.h"
#include "core/transfer/file_source.h"
#include "core/transfer/folder_sink.h"
#include "core/transfer/null_sink.h"
#include "core/transfer/proof.h"
#include "core/transfer/record_watcher.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <vector>

namespace ravelin {

namespace {

constexpr LoopSettings SplitBlocks(std::uint64_t fragmentSize) {
    return {fragmentSize, SplitBlockFor(false), SplitBlockFor(true)};
}

// The progress display and the outcome's counts, after every chunk and fragment.
class SplitProgress final : public Watcher {
  public:
    SplitProgress(JobOutcome& outcome, std::uint64_t total, std::uint64_t count)
        : outcome_(outcome), total_(total), count_(count) {}
    void Moved(std::uint64_t moved, std::uint64_t part) override {
        outcome_.bytes = moved;
        ShowJobProgress(total_, moved, part, count_);
        SetGaugeValue(Percent(moved, total_));
    }
    void PartEnded(std::uint64_t part, std::uint64_t) override { outcome_.fragments = part; }

  private:
    JobOutcome& outcome_;
    std::uint64_t total_;
    std::uint64_t count_;
};

// What the run hands the commit: the sums, and the flush that answers for every fragment.
struct SplitRun {
    SplitSums sums;
    UniqueFd recordFile;
    DurableGroup group;
    DurableGroup* durable = nullptr; // where the source is to go
};

// The set is marked unfinished before its first byte, and stays so until it is complete. Its
// record begins with what a resume kept; the sums go on from the record's.
bool BeginRecord(Job& job, SplitPolicy& policy, const SplitPlan& plan, SplitRun& run) {
    const SplitKept& resume = plan.resume;
    PartialRecord record{plan.sourceSize, plan.fragmentSize, plan.width,
                         SplitRecordHead(plan.identity, plan.checksums)};
    if (plan.checksums) run.sums.pairs.Reserve(static_cast<std::size_t>(plan.count));
    if (resume.listed > 0) {
        for (std::uint64_t n = 1; n <= resume.listed; ++n)
            record.lines.push_back(
                FragmentRecordLine(n, resume.recorded.fragments[static_cast<std::size_t>(n - 1)]));
        const HashPipeline::Start start =
            TakeUpSums(resume.recorded.fragments, resume.listed, run.sums.pairs);
        run.sums.hashes.emplace(plan.count, true, &start);
    } else if (plan.checksums) {
        run.sums.hashes.emplace(plan.count, true);
    } else {
        // A plain split's record holds lengths only, which the proof has shown.
        for (std::uint64_t n = 1; n <= resume.kept; ++n) {
            RecordedFragment f;
            f.length = std::min(plan.fragmentSize, plan.sourceSize - (n - 1) * plan.fragmentSize);
            record.lines.push_back(FragmentRecordLine(n, f));
        }
    }
    if (const int error = record.Write(plan.folder.get(), job.base, false, &run.recordFile)) {
        policy.FolderFault(error);
        return false;
    }
    return true;
}

// Proven against the source beyond what the record's sums prove: that part is read once more
// for its sums, going on from the record's, as the split would have read it. False on a Stop.
bool SumKeptAgain(Job& job, const SplitPlan& plan, ChecksumWatcher& sums, RecordWatcher& entries) {
    const std::uint64_t listed = plan.resume.listed;
    std::atomic<platform::NativeHandle> mirror{platform::FileHandle::Invalid()};
    // A copy that cannot be made leaves the source unread: the loop's read fails as it would.
    UniqueFd copy;
    platform::CopyHandle(plan.source->Fd(), copy);
    FileSource again(std::move(copy), mirror);
    again.AllowKernelCopy(false);
    again.SkipTo(listed * plan.fragmentSize);
    NullSink nothing;
    ProofPolicy bounds(job, plan.resume.kept);
    BlockLoop loop(again, nothing, bounds, job.Buffer(), JobBufferSize);
    loop.Watch(sums);
    loop.Watch(entries);
    LoopSettings settings = SplitBlocks(plan.fragmentSize);
    settings.partsBefore = listed;
    settings.movedBefore = listed * plan.fragmentSize;
    loop.Run(settings);
    return !job.Control().cancelRequested;
}

// The block loop from the first fragment not kept. False when it did not reach the source's
// end: what it left is said.
bool RunSplit(Job& job, SplitPolicy& policy, SplitPlan& plan, SplitRun& run) {
    if (!BeginRecord(job, policy, plan, run)) return false;
    const std::uint64_t kept = plan.resume.kept;
    SplitSums& s = run.sums;
    HashPipeline* hashes = s.hashes ? &*s.hashes : nullptr;
    ChecksumWatcher sums(ChecksumWatcher::Fragments::OfTheSink, s.pairs, hashes);
    RecordWatcher entries(RecordWatcher::Fragments::OfTheSink, run.recordFile.get(),
                          plan.checksums ? &s.pairs : nullptr, hashes);
    const bool sumsAgain = plan.checksums && kept > plan.resume.listed;
    entries.Kept(sumsAgain ? plan.resume.listed : kept);
    if (sumsAgain && !SumKeptAgain(job, plan, sums, entries)) return false;
    entries.Flush();
    // Opened before the first fragment, so that its flush at the end answers for all of them.
    if (plan.removeSource) run.durable = &run.group;
    if (run.durable) run.durable->Open(plan.folder.get(), plan.fragmentSize);
    FolderSink sink(plan.folder.get(), job.base, plan.width, plan.attributes,
                    job.Control().outputHandle, run.durable);
    plan.source->SkipTo(kept * plan.fragmentSize);
    SplitProgress progress(job.Outcome(), plan.sourceSize, plan.count);
    BlockLoop loop(*plan.source, sink, policy, job.Buffer(), JobBufferSize);
    if (plan.checksums) loop.Watch(sums);
    loop.Watch(entries);
    loop.Watch(progress);
    LoopSettings settings = SplitBlocks(plan.fragmentSize);
    settings.partsBefore = kept;
    settings.movedBefore = kept * plan.fragmentSize;
    LoopResult result{LoopResult::End::Done, plan.sourceSize, plan.count};
    if (kept < plan.count) result = loop.Run(settings);
    entries.Flush();
    if (result.end == LoopResult::End::Done) return true;
    // The fragments whole on the disk: the one the job was writing when it ended is not one
    // of them, and the resume writes it again.
    const std::uint64_t whole = std::max(job.Outcome().fragments, kept);
    if (whole > 0)
        LeaveBehind(job,
                    Format("Stopped: %s holds fragments 1-%llu of %s, an incomplete set",
                           job.folder.c_str(), static_cast<unsigned long long>(whole),
                           job.base.c_str()),
                    true);
    return false;
}

// The steps after the checksum file and manifest: the recovery files, the source's identity
// (the record stays where the set holds neither the file as it was nor as it is now), the
// record's removal, then, where the source is to go, the flush and the source's removal.
void AddSourceSteps(std::vector<CommitStep>& steps, Job& job, SplitPolicy& policy, SplitPlan& plan,
                    SplitRun& run) {
    const platform::NativeHandle folder = plan.folder.get();
    if (plan.recovery)
        steps.push_back({"the recovery files " + RecoveryIndexName(job.base), [&, folder] {
                             const RecoveryResult saved =
                                 SaveRecoveryInFolder(job, folder, job.base, plan.width, plan.count,
                                                      plan.recovery, plan.removeSource);
                             if (!saved.error) return StepEnd::Done;
                             run.sums.keepSource = true;
                             return policy.RecoveryNotSaved(saved.error, saved.file)
                                        ? StepEnd::GoOn
                                        : StepEnd::EndJob;
                         }});
    steps.push_back(
        {"the check that " + plan.sourceName.name + " is unchanged", [&] {
             if (StillSameFileAt(plan.sourceName.folder.get(), plan.sourceName.name, plan.identity))
                 return StepEnd::Done;
             policy.SourceChanged();
             return StepEnd::EndJob;
         }});
    steps.push_back(RecordRemovalStep(policy, folder, job.base));
    if (!run.durable) return;
    steps.push_back({"the flush of the set", [&] {
                         const int error = run.durable->Finish();
                         if (error == 0) return StepEnd::Done;
                         run.sums.keepSource = true;
                         return policy.SourceNotRemoved(ErrorText(error)) ? StepEnd::GoOn
                                                                          : StepEnd::EndJob;
                     }});
    steps.push_back(SourceRemovalStep(job, policy, plan.sourceName, plan.identity, run.sums));
}

// The set is made whole before its record goes, and where the source is to go, one flush
// makes the fragments, the checksum file, the manifest and the record's removal durable
// together before it; the source goes last, and only the file that was split.
std::vector<CommitStep> SplitCommit(Job& job, SplitPolicy& policy, SplitPlan& plan, SplitRun& run) {
    std::vector<CommitStep> steps;
    if (plan.checksums)
        AddChecksumSteps(steps, policy, plan.folder.get(), job.base, plan.width,
                         plan.identity.modified, run.sums);
    AddSourceSteps(steps, job, policy, plan, run);
    return steps;
}

} // namespace

void SplitToFolder(Job& job) {
    SplitPolicy policy(job);
    SetGaugeValue(0);
    std::optional<SplitPlan> plan = PlanSplit(job, policy);
    if (!plan) return;
    SplitRun run;
    if (!RunSplit(job, policy, *plan, run)) return;
    plan->source->Close();
    job.Control().cancelRequested = false;
    if (!RunCommit(job, SplitCommit(job, policy, *plan, run)).ended)
        job.Outcome().end = JobOutcome::End::Completed;
}

} // namespace ravelin
