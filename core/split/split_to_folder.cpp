// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/split_to_folder.h"

#include "core/checksum/checksum_file.h"
#include "core/checksum/fragment_sum_list.h"
#include "core/checksum/sha256_manifest.h"
#include "core/files/durable_group.h"
#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/fragment_names.h"
#include "core/files/path_checks.h"
#include "core/files/transfer_buffer.h"
#include "core/job/job.h"
#include "core/job/start_directory.h"
#include "core/progress/progress_text.h"
#include "core/split/source_removal.h"
#include "core/split/split_manifest.h"
#include "core/split/split_policy.h"
#include "core/transfer/block_loop.h"
#include "core/transfer/checksum_watcher.h"
#include "core/transfer/file_source.h"
#include "core/transfer/folder_sink.h"

#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelin {

namespace {

constexpr LoopSettings SplitBlocks(std::uint64_t fragmentSize) {
    return {fragmentSize, SplitBlockFor(false), SplitBlockFor(true)};
}

// A pipe, device or folder named as the source is refused before the fragment folder is made.
bool SourceIsNoRegularFile(Job& job, SplitPolicy& policy) {
    struct stat info {};
    const std::string& source = job.Description().source;
    if (source.empty() || ::stat(ResolveAgainstStart(source).c_str(), &info) != 0) return false;
    const int refusal = RefusalOf(info);
    if (refusal == 0) return false;
    policy.CantOpenSource(refusal);
    return true;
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

} // namespace

void SplitToFolder(Job& job) {
    SplitPolicy policy(job);
    SetGaugeValue(0);
    if (SourceIsNoRegularFile(job, policy) || !policy.PathsAreGood(PrepareFragmentFolder(job)))
        return;
    const std::string& base = job.base;
    const std::string& folder = job.folder;
    const std::string checksumPath = MakeChecksumFileName(folder, base);
    struct stat info {};
    UniqueFd opened = OpenRegularForReading(job.source, &info);
    if (!opened.valid()) return policy.CantOpenSource(errno);
    const FileIdentity identity = IdentityOf(info);
    const unsigned attributes = info.st_mode & 07777;
    const std::uint64_t sourceSize = static_cast<std::uint64_t>(info.st_size);
    FileSource source(std::move(opened), job.Control().inputHandle);
    const std::uint64_t fragmentSize = job.Description().fragmentSize;
    JobOutcome& outcome = job.Outcome();
    outcome.fragmentSize = fragmentSize;
    if (sourceSize <= fragmentSize) {
        outcome.end = JobOutcome::End::NothingToDo;
        return policy.NothingToDo();
    }
    // The digits of one more than the number of whole fragments, not of the count: a source of
    // exactly 9 fragments is numbered 01 to 09, one of 8 and a part 1 to 9. Every set this
    // program writes is named so.
    const int width = DigitCount(sourceSize / fragmentSize + 1);
    const std::uint64_t count = (sourceSize + fragmentSize - 1) / fragmentSize;
    // Told before the first byte is written, so that a refusal changes nothing.
    for (std::uint64_t n = 1; n <= count; ++n)
        if (policy.KeepsExisting(MakeFragmentName(folder, base, n, width), n)) return;
    const bool checksums = job.Description().checksums;
    if (checksums &&
        (policy.KeepsExisting(checksumPath, "   The file of checksums already exists. \t") ||
         policy.KeepsExisting(folder + ManifestFileName(base),
                              "   The SHA-256 manifest already exists. \t")))
        return;
    const UniqueFd held = OpenFolderForLookups(folder);
    if (!held.valid()) return policy.CantFindFolder();

    // Opened before the first fragment, so that its flush at the end answers for all of them.
    DurableGroup group;
    DurableGroup* durable = job.Description().removeInputs ? &group : nullptr;
    if (durable) durable->Open(folder, fragmentSize);
    FolderSink sink(held.get(), base, width, attributes, job.Control().outputHandle, durable);

    // The pairs of this split, element 0 belonging to fragment 1, for the checksum file.
    FragmentSumList pairs;
    std::optional<HashPipeline> hashes;
    if (checksums) {
        pairs.Reserve(static_cast<std::size_t>(count));
        hashes.emplace(count);
    }
    ChecksumWatcher sums(ChecksumWatcher::Fragments::OfTheSink, pairs, hashes ? &*hashes : nullptr);
    SplitProgress progress(outcome, sourceSize, count);
    BlockLoop loop(source, sink, policy, job.Buffer(), JobBufferSize);
    if (checksums) loop.Watch(sums);
    loop.Watch(progress);
    if (loop.Run(SplitBlocks(fragmentSize)).end != LoopResult::End::Done) return;
    source.Close();

    if (durable) {
        const std::string reason = RemoveSplitSource(job.source, identity, durable->Finish());
        outcome.sourceRemoved = reason.empty();
        if (!reason.empty() && !policy.SourceNotRemoved(reason)) return;
    }
    job.Control().cancelRequested = false;

    if (checksums) {
        // The set they described has just been replaced.
        if (job.Description().existing == ExistingFiles::Replace) {
            ::unlink(checksumPath.c_str());
            ::unlink((folder + ManifestFileName(base)).c_str());
        }
        const ChecksumFileResult result = WriteControlSumFile(pairs, checksumPath);
        if (result != ChecksumFileResult::Done && !policy.ChecksumFileNotSaved(result)) return;
        if (const int error = SaveManifestInFolder(folder, hashes->Finish(), base, width))
            if (!policy.ManifestNotSaved(error)) return;
    }
    outcome.end = JobOutcome::End::Completed;
}

} // namespace ravelin
