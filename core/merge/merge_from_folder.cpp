// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/merge_from_folder.h"

#include "core/checksum/checksum_file.h"
#include "core/checksum/fragment_sum_list.h"
#include "core/files/disk_presence.h"
#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/fragment_names.h"
#include "core/files/path_checks.h"
#include "core/files/transfer_buffer.h"
#include "core/job/job.h"
#include "core/job/message_style.h"
#include "core/job/stop_check.h"
#include "core/job/window_side.h"
#include "core/merge/fragment_scan.h"
#include "core/merge/fragment_set.h"
#include "core/merge/merge_loop.h"
#include "core/merge/merge_policy.h"
#include "core/merge/removal_batch.h"
#include "core/merge/sha256_verdict.h"
#include "core/progress/progress_text.h"
#include "core/transfer/block_loop.h"
#include "core/transfer/checksum_watcher.h"
#include "core/transfer/fragments_source.h"
#include "core/transfer/target_sink.h"

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelin {

namespace {

// Removes a joined fragment once the target's copy of its bytes is on the disk, so that a
// crash or power cut never loses them. The user is asked about a failure until Abort (this
// fragment stays) or Ignore (it stays, and later failures pass without a question); every
// answer is followed by one more try. A fragment that stays gets its own permission bits back.
void RemoveFragment(Job& job, MergePolicy& policy, const std::string& name, std::uint64_t number,
                    TargetSink& target, bool& noMoreQuestions) {
    const unsigned attributes = FileAttributes(name);
    ClearFileAttributes(name);
    bool abandoned = false;
    for (;;) {
        int error = target.Flush();
        if (error == 0) {
            if (::unlink(name.c_str()) == 0) {
                ++job.Outcome().removedFragments;
                return;
            }
            error = errno;
        }
        if (noMoreQuestions || abandoned) break;
        const int answer = policy.CantRemoveFragment(number, error);
        if (job.Control().cancelRequested) {
            SetFileAttributes(name, attributes);
            EndTheJob();
        }
        if (answer == IDIGNORE)
            noMoreQuestions = true;
        else if (answer == IDABORT)
            abandoned = true;
    }
    SetFileAttributes(name, attributes);
}

// After each fragment, once the checksum watcher has ended it: the outcome's counts, the
// fragment's place in the removal batch, and the job's progress.
class JoinedFragments final : public Watcher {
  public:
    JoinedFragments(JobOutcome& outcome, const FragmentsSource& source, RemovalBatch* removals,
                    std::function<void()> removeBatch, std::uint64_t total,
                    std::uint64_t fragmentSize, std::uint64_t count)
        : outcome_(outcome), source_(source), removals_(removals),
          removeBatch_(std::move(removeBatch)), total_(total), fragmentSize_(fragmentSize),
          count_(count) {}

    void SourcePartEnded(std::uint64_t part, std::uint64_t) override {
        // The length it had when opened counts, and is close enough to size the batch.
        const std::uint64_t length = source_.OpenedLength();
        outcome_.fragments = part;
        outcome_.bytes += length;
        if (removals_) {
            removals_->Add(part, length);
            if (removals_->Due()) removeBatch_();
        }
        // An estimate from the length of fragment 1; the progress display holds it at total.
        ShowJobProgress(total_, part * fragmentSize_, part, count_);
        SetGaugeValue(Percent(part * fragmentSize_, total_));
    }

  private:
    JobOutcome& outcome_;
    const FragmentsSource& source_;
    RemovalBatch* removals_;
    std::function<void()> removeBatch_;
    std::uint64_t total_;
    std::uint64_t fragmentSize_;
    std::uint64_t count_;
};

// True when the box that says the sums are equal was shown, with `extraLine` in it; nothing
// when a Stop confirmed meanwhile ends the job.
std::optional<bool> VerifyChecksums(MergePolicy& policy, const std::string& checksumPath,
                                    const FragmentSumList& computed, const std::string& extraLine) {
    FragmentSumList stored;
    const ChecksumFileResult result =
        ReadControlSumFile(stored, checksumPath, MostStoredPairs(computed.Count()));
    if (result != ChecksumFileResult::Done) {
        if (!policy.ChecksumFileUnreadable(result)) return std::nullopt;
        return false;
    }
    std::string differing;
    const long long first = CompareControlSums(stored, computed, differing);
    if (!policy.ChecksumVerdict(first, differing, extraLine)) return std::nullopt;
    return first == 0;
}

} // namespace

void MergeFromFolder(Job& job) {
    MergePolicy policy(job);
    SetGaugeValue(0);
    if (!policy.PathsAreGood(PrepareFragmentFolder(job))) return;
    const std::string& base = job.base;
    const std::string checksumPath = MakeChecksumFileName(job.folder, base);
    FragmentSumList computed;

    Window().SetStatusText("Please wait while reading directory...");
    // The whole set is looked over before the target is made: a target with data is replaced
    // only once fragment 1 is known to be there.
    // Every fragment is looked at and opened relative to the folder, held open for the job:
    // one name to walk for each call instead of the whole path.
    const UniqueFd folder = OpenFolderForLookups(job.folder);
    if (!folder.valid()) return policy.CantFindFolder();
    FragmentSet set;
    const bool checksums = job.Description().checksums;
    if (!SurveyFragments(policy, folder.get(), base, checksums, set)) return;
    const int width = set.width;
    const std::uint64_t count = set.count;
    // The length of fragment 1 stands for every fragment's in the progress estimate.
    JobOutcome& outcome = job.Outcome();
    outcome.fragmentSize = set.firstLength;
    TargetSink target(AT_FDCWD, job.source, FolderOfFile(job.source), job.Control().outputHandle);
    if (!OpenTarget(target, policy)) return;

    bool noMoreQuestions = false;
    // Fragments carry the permission bits of the file they were cut from.
    unsigned attributes = 0;
    const bool remove = job.Description().removeInputs;
    RemovalBatch removals;
    // However the merge ends, what it appended goes from the folder once the target holds it.
    const auto removeBatch = [&] {
        removals.RemoveAll([&](std::uint64_t n) {
            RemoveFragment(job, policy, MakeFragmentName(job.folder, base, n, width), n, target,
                           noMoreQuestions);
        });
    };
    // The manifest, when there is one, is read before the first fragment: the hashing that
    // checks against it then runs beside the copy.
    ManifestReading manifest;
    std::optional<HashPipeline> hashes;
    if (checksums) {
        computed.Reserve(static_cast<std::size_t>(count));
        manifest = ReadSha256Manifest(job.folder + ManifestFileName(base), base);
        if (manifest.status != ManifestReading::Absent) hashes.emplace(count);
    }

    // The survey refused every name that is no regular file before the target was made; the
    // open's own fstat refuses one put in its place since, and gives the length the copy goes
    // by.
    const auto open = [&](std::uint64_t number, struct stat& info, int& error) {
        UniqueFd opened =
            OpenRegularAt(folder.get(), FragmentNameInFolder(base, number, width), &info);
        error = errno;
        if (!opened.valid()) return opened;
        policy.Reading(number);
        if (number == 1) attributes = info.st_mode & 07777;
        target.SetAside(static_cast<std::uint64_t>(info.st_size));
        return opened;
    };
    FragmentsSource source(count, open, job.Control().inputHandle, LargeBlockSize);
    ChecksumWatcher sums(ChecksumWatcher::Fragments::OfTheSource, computed,
                         hashes ? &*hashes : nullptr);
    JoinedFragments joined(outcome, source, remove ? &removals : nullptr, removeBatch, set.total,
                           set.firstLength, count);
    BlockLoop loop(source, target, policy, job.Buffer(), JobBufferSize);
    if (checksums) loop.Watch(sums);
    loop.Watch(joined);
    if (loop.Run(MergeBlocks(false, checksums)).end != LoopResult::End::Done) return removeBatch();
    source.Close();

    removeBatch();
    // The target is whole now; it takes the permission bits the file had before it was cut.
    if (attributes != 0) target.GiveMode(attributes);
    if (const int error = target.Close()) {
        policy.CloseFailed(1, error);
        return;
    }

    if (FragmentAfter(job.folder, base, width, count) && !policy.GapAt(count + 1)) return;
    if (checksums) {
        Sha256Verdict sha;
        if (hashes) sha = JudgeSha256(manifest, hashes->Finish());
        const std::optional<bool> shown = VerifyChecksums(
            policy, checksumPath, computed, sha.Matches() ? Sha256MatchesLine : std::string());
        if (!shown || !policy.Sha256Result(sha, *shown)) return;
    }
    MarkNormalEnd(job);
}

} // namespace ravelin
