// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/merge_to_stream.h"

#include "core/checksum/checksum_file.h"
#include "core/checksum/fragment_sum_list.h"
#include "core/checksum/sha256_manifest.h"
#include "core/files/file_kind.h"
#include "core/files/fragment_names.h"
#include "core/files/partial_record.h"
#include "core/files/path_checks.h"
#include "core/files/set_file_names.h"
#include "core/files/set_files.h"
#include "core/files/set_lock.h"
#include "core/files/transfer_buffer.h"
#include "core/job/commit_steps.h"
#include "core/job/front_end.h"
#include "core/job/job.h"
#include "core/job/stop_check.h"
#include "core/merge/fragment_scan.h"
#include "core/merge/fragment_set.h"
#include "core/merge/merge_loop.h"
#include "core/merge/merge_policy.h"
#include "core/platform/file_calls.h"
#include "core/platform/terminal.h"
#include "core/progress/progress_text.h"
#include "core/transfer/block_loop.h"
#include "core/transfer/checked_fragments_source.h"
#include "core/transfer/fragments_source.h"
#include "core/transfer/stream_sink.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace ravelin {

namespace {

// The buffer of each of the checked stream's slots: fragments up to this length go out from where
// they were read; a longer one is checked through it a stripe at a time.
constexpr std::size_t CheckStripe = std::size_t{8} << 20;

// Besides driving the display it keeps the job's outcome current, so a stream that ends early
// still leaves the bytes and whole fragments that went out on record. It holds a reference, so the
// outcome has to outlive the loop.
class StreamProgress final : public Watcher {
  public:
    StreamProgress(JobOutcome& outcome, std::uint64_t total, std::uint64_t count)
        : outcome_(outcome), total_(total), count_(count) {}
    void Moved(std::uint64_t moved, std::uint64_t part) override {
        outcome_.bytes = moved;
        ShowJobProgress(total_, moved, part, count_);
        SetGaugeValue(Percent(moved, total_));
    }
    // Set only when a fragment has ended, so one cut off in the middle is not counted.
    void SourcePartEnded(std::uint64_t part, std::uint64_t) override { outcome_.fragments = part; }

  private:
    JobOutcome& outcome_;
    std::uint64_t total_;
    std::uint64_t count_;
};

// What a merge to a stream will do: the set held and surveyed at one width.
struct StreamPlan {
    HeldSet held;
    FragmentSet set;
};

bool PlanStreamMerge(Job& job, MergePolicy& policy, StreamPlan& plan) {
    if (!policy.PathsAreGood(PrepareFragmentFolder(job))) return false;
    const std::string& base = job.base;
    const JobDescription& description = job.Description();
    Window().SetStatusText("Please wait while reading directory...");
    if (!HoldSetToMerge(job, policy, plan.held)) return false;
    const platform::NativeHandle folder = plan.held.folder.get();
    FragmentSet& set = plan.set;
    if (!SurveyFragments(policy, folder, base, description.checksums, description.fragmentWidth,
                         description.exactWidth, set))
        return false;
    const std::vector<int> widths = FragmentWidthsOfSet(folder, base);
    if (widths.size() > 1 && !policy.TwoWidths(base, widths, set.width)) return false;
    if (struct stat zero{};
        set.naming.IsOwn() &&
        platform::StatAt(folder, FragmentNameInFolder(base, 0, set.width), false, zero) == 0) {
        policy.NumberedFromZero(job.folder, FragmentNameInFolder(base, 0, set.width));
        return false;
    }
    return true;
}

using FragmentOpener = std::function<UniqueFd(std::uint64_t, struct stat&, int&)>;

// Each fragment judged against the checksum file's pair and the manifest's SHA-256, where the
// set has them, before any of its bytes go out. False when the job ends; `listed` is the
// number of fragments the records list.
bool RunCheckedStream(Job& job, MergePolicy& policy, const StreamPlan& plan,
                      const FragmentOpener& open, StreamSink& sink, StreamProgress& progress,
                      std::uint64_t& listed) {
    const std::string& base = job.base;
    const FragmentSet& set = plan.set;
    FragmentSumList stored;
    const ChecksumFileResult read = ReadControlSumFile(
        stored, MakeChecksumFileName(job.folder, base), MostStoredPairs(set.count));
    const bool pairs = read == ChecksumFileResult::Done;
    const ManifestReading manifest =
        ReadSha256Manifest(job.folder + ManifestFileName(base), base, &set.naming);
    const bool digests = !manifest.fragments.Empty();
    // Without a record of its fragments a stream cannot be checked before it goes out.
    if (!pairs && (!policy.ChecksumFileUnreadable(read) || !digests)) return false;
    listed = std::max<std::uint64_t>(pairs ? stored.Count() : 0, manifest.fragments.Highest());
    const std::string tal = ChecksumFileName(base);
    const std::string sha = ManifestFileName(base);
    const auto judge = [&](std::uint64_t number, const FragmentSum& pair,
                           const Sha256Digest& digest) -> std::string {
        if (pairs) {
            if (number > stored.Count()) return tal + " lists no checksum for it";
            if (!(stored.Pairs()[number - 1] == pair))
                return "its checksum differs from the one in " + tal;
        }
        if (digests) {
            const Sha256Digest* listedDigest = manifest.fragments.Find(number);
            if (!listedDigest) return sha + " lists no SHA-256 for it";
            if (*listedDigest != digest) return "its SHA-256 differs from the one in " + sha;
        }
        return {};
    };
    CheckedFragmentsSource source(set.count, open, judge, job.Control().inputHandle, CheckStripe);
    BlockLoop loop(source, sink, policy, job.Buffer(), JobBufferSize);
    loop.Watch(progress);
    // Nothing watches the bytes: the source hands them over from memory in large blocks.
    LoopSettings settings = MergeBlocks(false, false);
    settings.bufferBlock = LargeBlockSize;
    if (loop.Run(settings).end != LoopResult::End::Done) return false;
    if (source.Damaged() == 0) return true;
    policy.StreamStoppedBefore(set.naming.Name(base, source.Damaged()), source.Fault());
    return false;
}

// The block loop from the plan: false when the job ends. `listed` as RunCheckedStream says.
bool RunStreamMerge(Job& job, MergePolicy& policy, const StreamPlan& plan, std::uint64_t& listed) {
    const FragmentSet& set = plan.set;
    const FragmentOpener open = [&](std::uint64_t number, struct stat& info, int& error) {
        UniqueFd opened =
            OpenRegularAt(plan.held.folder.get(), set.naming.Name(job.base, number), &info);
        error = errno;
        return opened;
    };
    StreamSink sink(platform::StandardStream(1));
    StreamProgress progress(job.Outcome(), set.total, set.count);
    if (job.Description().checksums)
        return RunCheckedStream(job, policy, plan, open, sink, progress, listed);
    FragmentsSource source(set.count, open, job.Control().inputHandle, LargeBlockSize);
    BlockLoop loop(source, sink, policy, job.Buffer(), JobBufferSize);
    loop.Watch(progress);
    return loop.Run(MergeBlocks(false, false)).end == LoopResult::End::Done;
}

} // namespace

void MergeToStream(Job& job) {
    MergePolicy policy(job);
    SetGaugeValue(0);
    StreamPlan plan;
    if (!PlanStreamMerge(job, policy, plan)) return;
    job.Outcome().fragmentSize = plan.set.firstLength;
    // The number of fragments the records list, when they list more than the folder holds.
    std::uint64_t listed = 0;
    if (!RunStreamMerge(job, policy, plan, listed)) return;
    const FragmentSet& set = plan.set;
    const std::vector<CommitStep> steps = {
        // A reader of the stream cannot tell a set cut short from a whole one: the status must.
        {"the check for fragments the set lacks",
         [&] {
             if (listed <= set.count &&
                 !FragmentAfterIn(plan.held.folder.get(), job.base, set.naming, set.count))
                 return StepEnd::Done;
             policy.StreamLacks(set.count + 1, set.naming.Name(job.base, set.count + 1));
             return StepEnd::EndJob;
         }},
        {"the end of the job",
         [&] {
             MarkNormalEnd(job);
             return StepEnd::Done;
         }},
    };
    RunCommit(job, steps);
}

} // namespace ravelin
