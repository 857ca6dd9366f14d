// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/split_to_disks.h"

#include "core/files/disk_presence.h"
#include "core/files/file_io.h"
#include "core/files/transfer_buffer.h"
#include "core/job/ask_user.h"
#include "core/job/commit_steps.h"
#include "core/job/job.h"
#include "core/job/stop_check.h"
#include "core/progress/progress_text.h"
#include "core/split/disk_split_commit.h"
#include "core/split/disk_split_plan.h"
#include "core/split/disk_split_policy.h"
#include "core/transfer/block_loop.h"
#include "core/transfer/checksum_watcher.h"
#include "core/transfer/disk_sink.h"
#include "core/transfer/record_watcher.h"

#include <optional>

namespace ravelin {

namespace {

// The progress display: before each block is stored, with what was stored before it, and
// after each piece tried on a full disk; the outcome's counts after every block and fragment.
class DiskProgress final : public Watcher, public DiskSink::Packing {
  public:
    explicit DiskProgress(Job& job) : job_(job) {}
    void Total(std::uint64_t total) { total_ = total; }

    void Storing(std::uint64_t moved, std::uint64_t part) override {
        before_ = moved;
        part_ = part;
        Show(moved);
    }
    void Moved(std::uint64_t moved, std::uint64_t) override { job_.Outcome().bytes = moved; }
    void PartEnded(std::uint64_t part, std::uint64_t) override { job_.Outcome().fragments = part; }
    bool Continue() override { return !job_.Control().PauseAndCheckStop(); }
    void Tried(std::size_t stored) override { Show(before_ + stored); }

  private:
    void Show(std::uint64_t processed) {
        ShowDiskSplitProgress(total_, processed, part_);
        SetGaugeValue(Percent(processed, total_));
    }

    Job& job_;
    std::uint64_t total_ = 0;
    std::uint64_t before_ = 0;
    std::uint64_t part_ = 0;
};

// The sums, the record and the fragments' lengths watch the loop, and the last fragment's
// end, which the run makes after its look at the source's size.
struct DiskWatchers {
    ChecksumWatcher sums;
    RecordWatcher entries;
};

// A source that grew was cut at the size it had when the job began: the fragments do not
// hold the file as it is now. The last fragment stays open until this look; it is closed
// with the source's permission bits and ended for every watcher.
bool EndLastFragment(DiskSplitPolicy& policy, DiskSink& sink, DiskProgress& progress,
                     DiskSplitPlan& plan, DiskSplitRun& run, DiskWatchers& watch) {
    if (plan.file) {
        if (FileLength(plan.file->Fd()) != plan.sourceSize) {
            policy.SourceChanged();
            return false;
        }
        if (!plan.recovery) plan.file->Close();
    }
    if (plan.allKept) return true;
    const std::uint64_t lastLength = sink.PartStored();
    if (const int error = sink.CloseLast(plan.attributes)) {
        policy.CloseFailed(run.parts, error);
        return false;
    }
    if (plan.checksums) watch.sums.PartEnded(run.parts, lastLength);
    watch.entries.PartEnded(run.parts, lastLength);
    progress.PartEnded(run.parts, lastLength);
    run.lengths.PartEnded(run.parts, lastLength);
    return true;
}

// The block loop from the first fragment not kept, each fragment filling its disk. False
// when it did not reach the source's end: what it left is said.
bool RunDiskSplit(Job& job, DiskSplitPolicy& policy, DiskSink& sink, DiskProgress& progress,
                  DiskSplitPlan& plan, DiskSplitRun& run) {
    const std::uint64_t kept = plan.kept;
    std::optional<HashPipeline::Start> start;
    if (kept > 0) plan.record->StartSums(run.sums.pairs, start);
    std::optional<HashPipeline>& hashes = run.sums.hashes;
    if (plan.checksums) hashes.emplace(0, plan.record.has_value(), start ? &*start : nullptr);
    HashPipeline* pipeline = hashes ? &*hashes : nullptr;
    if (plan.record)
        plan.record->Begin(job.base, plan.sourceSize, plan.width, plan.checksums, kept);
    DiskWatchers watch{{ChecksumWatcher::Fragments::OfTheSink, run.sums.pairs, pipeline},
                       {RecordWatcher::Fragments::OfTheSink,
                        plan.record ? plan.record->File() : platform::FileHandle::Invalid(),
                        plan.checksums ? &run.sums.pairs : nullptr, pipeline}};
    watch.entries.Kept(kept);
    watch.entries.SyncAtEachEnd();
    BlockLoop loop(*plan.source, sink, policy, job.Buffer(), JobBufferSize);
    if (plan.checksums) loop.Watch(watch.sums);
    loop.Watch(watch.entries);
    loop.Watch(progress);
    if (plan.recovery) loop.Watch(run.lengths);
    for (std::uint64_t n = 1; n <= kept; ++n)
        run.lengths.PartEnded(
            n, plan.record->Recorded().fragments[static_cast<std::size_t>(n - 1)].length);
    // Fragment 1 is made before anything is read, as the first disk's prompt promised, even
    // for an empty source. The last fragment stays open for the look at the source's size.
    LoopSettings settings;
    settings.bufferBlock = TransferBufferSize;
    settings.closeLastPart = false;
    settings.firstPartAtOnce = true;
    settings.partsBefore = kept;
    settings.movedBefore = plan.keptBytes;
    if (plan.file) plan.file->SkipTo(plan.keptBytes);
    job.Outcome().fragments = kept;
    job.Outcome().bytes = plan.keptBytes;
    LoopResult result{LoopResult::End::Done, plan.keptBytes, kept};
    if (!plan.allKept) result = loop.Run(settings);
    run.parts = result.parts;
    if (result.end == LoopResult::End::Done)
        return EndLastFragment(policy, sink, progress, plan, run, watch);
    if (job.Outcome().fragments > 0 && plan.record && plan.record->Writing())
        LeaveBehind(job,
                    Format("Stopped: fragments 1-%llu of %s are on their disks",
                           static_cast<unsigned long long>(job.Outcome().fragments),
                           job.base.c_str()),
                    true);
    return false;
}

} // namespace

void SplitToDisks(Job& job) {
    SetGaugeValue(0);
    DiskProgress progress(job);
    DiskSink sink(job.Control().outputHandle, progress);
    DiskSplitPolicy policy(job, sink);
    std::optional<DiskSplitPlan> plan = PlanDiskSplit(job, policy, sink);
    if (!plan) return;
    progress.Total(plan->sourceSize);
    DiskSplitRun run;
    if (!RunDiskSplit(job, policy, sink, progress, *plan, run)) return;
    run.lastFolder = FolderOfFile(sink.Path());
    if (!RunCommit(job, DiskSplitCommit(job, policy, *plan, run)).ended) MarkNormalEnd(job);
}

} // namespace ravelin
