// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/merge_to_stream.h"

#include "core/checksum/checksum_file.h"
#include "core/checksum/fragment_sum_list.h"
#include "core/checksum/sha256_manifest.h"
#include "core/files/file_kind.h"
#include "core/files/fragment_names.h"
#include "core/files/partial_record.h"
#include "core/files/path_checks.h"
#include "core/files/set_files.h"
#include "core/files/set_lock.h"
#include "core/files/transfer_buffer.h"
#include "core/job/front_end.h"
#include "core/job/job.h"
#include "core/job/stop_check.h"
#include "core/merge/fragment_scan.h"
#include "core/merge/fragment_set.h"
#include "core/merge/merge_loop.h"
#include "core/merge/merge_policy.h"
#include "core/progress/progress_text.h"
#include "core/transfer/block_loop.h"
#include "core/transfer/checked_fragments_source.h"
#include "core/transfer/fragments_source.h"
#include "core/transfer/stream_sink.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelin {

namespace {

// The buffer of each of the checked stream's slots: fragments up to this length go out from where
// they were read; a longer one is checked through it a stripe at a time.
constexpr std::size_t CheckStripe = std::size_t{8} << 20;

class StreamProgress final : public Watcher {
  public:
    StreamProgress(JobOutcome& outcome, std::uint64_t total, std::uint64_t count)
        : outcome_(outcome), total_(total), count_(count) {}
    void Moved(std::uint64_t moved, std::uint64_t part) override {
        outcome_.bytes = moved;
        ShowJobProgress(total_, moved, part, count_);
        SetGaugeValue(Percent(moved, total_));
    }
    void SourcePartEnded(std::uint64_t part, std::uint64_t) override { outcome_.fragments = part; }

  private:
    JobOutcome& outcome_;
    std::uint64_t total_;
    std::uint64_t count_;
};

} // namespace

void MergeToStream(Job& job) {
    MergePolicy policy(job);
    SetGaugeValue(0);
    if (!policy.PathsAreGood(PrepareFragmentFolder(job))) return;
    const std::string& base = job.base;
    const JobDescription& description = job.Description();
    const bool checksums = description.checksums;
    Window().SetStatusText("Please wait while reading directory...");
    HeldSet held;
    if (!HoldSetToMerge(job, policy, held)) return;
    const UniqueFd& folder = held.folder;
    FragmentSet set;
    if (!SurveyFragments(policy, folder.get(), base, checksums, description.fragmentWidth,
                         description.exactWidth, set))
        return;
    const int width = set.width;
    const std::uint64_t count = set.count;
    const std::vector<int> widths = FragmentWidthsOfSet(folder.get(), base);
    if (widths.size() > 1 && !policy.TwoWidths(base, widths, width)) return;
    if (struct stat zero{};
        set.naming.IsOwn() && ::fstatat(folder.get(), FragmentNameInFolder(base, 0, width).c_str(),
                                        &zero, AT_SYMLINK_NOFOLLOW) == 0)
        return policy.NumberedFromZero(job.folder, FragmentNameInFolder(base, 0, width));
    JobOutcome& outcome = job.Outcome();
    outcome.fragmentSize = set.firstLength;

    const auto open = [&](std::uint64_t number, struct stat& info, int& error) {
        UniqueFd opened = OpenRegularAt(folder.get(), set.naming.Name(base, number), &info);
        error = errno;
        return opened;
    };
    StreamSink sink(STDOUT_FILENO);
    StreamProgress progress(outcome, set.total, count);
    // The number of fragments the records list, when they list more than the folder holds.
    std::uint64_t listed = 0;
    if (!checksums) {
        FragmentsSource source(count, open, job.Control().inputHandle, LargeBlockSize);
        BlockLoop loop(source, sink, policy, job.Buffer(), JobBufferSize);
        loop.Watch(progress);
        if (loop.Run(MergeBlocks(false, false)).end != LoopResult::End::Done) return;
    } else {
        FragmentSumList stored;
        const ChecksumFileResult read = ReadControlSumFile(
            stored, MakeChecksumFileName(job.folder, base), MostStoredPairs(count));
        const bool pairs = read == ChecksumFileResult::Done;
        const ManifestReading manifest =
            ReadSha256Manifest(job.folder + ManifestFileName(base), base, &set.naming);
        const bool digests = !manifest.fragments.Empty();
        // Without a record of its fragments a stream cannot be checked before it goes out.
        if (!pairs && (!policy.ChecksumFileUnreadable(read) || !digests)) return;
        listed = std::max<std::uint64_t>(pairs ? stored.Count() : 0, manifest.fragments.Highest());
        const std::string tal = base + ".tal";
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
        CheckedFragmentsSource source(count, open, judge, job.Control().inputHandle, CheckStripe);
        BlockLoop loop(source, sink, policy, job.Buffer(), JobBufferSize);
        loop.Watch(progress);
        // Nothing watches the bytes: the source hands them over from memory in large blocks.
        LoopSettings settings = MergeBlocks(false, false);
        settings.bufferBlock = LargeBlockSize;
        if (loop.Run(settings).end != LoopResult::End::Done) return;
        if (source.Damaged() != 0) {
            const std::string name = set.naming.Name(base, source.Damaged());
            return policy.StreamStoppedBefore(name, source.Fault());
        }
    }
    // A reader of the stream cannot tell a set cut short from a whole one: the status must.
    if (listed > count || FragmentAfterIn(folder.get(), base, set.naming, count))
        return policy.StreamLacks(count + 1, set.naming.Name(base, count + 1));
    MarkNormalEnd(job);
}

} // namespace ravelin
