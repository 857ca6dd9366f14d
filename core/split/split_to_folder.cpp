// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/split_to_folder.h"

#include "core/checksum/checksum_file.h"
#include "core/checksum/fragment_sum_list.h"
#include "core/checksum/sha256_manifest.h"
#include "core/files/durable_group.h"
#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/fragment_names.h"
#include "core/files/partial_record.h"
#include "core/files/path_checks.h"
#include "core/files/set_files.h"
#include "core/files/set_lock.h"
#include "core/files/transfer_buffer.h"
#include "core/job/ask_user.h"
#include "core/job/job.h"
#include "core/job/start_directory.h"
#include "core/job/window_side.h"
#include "core/progress/progress_text.h"
#include "core/recovery/gf16.h"
#include "core/recovery/recovery_files.h"
#include "core/split/source_removal.h"
#include "core/split/split_manifest.h"
#include "core/split/split_policy.h"
#include "core/transfer/block_loop.h"
#include "core/transfer/checksum_watcher.h"
#include "core/transfer/file_source.h"
#include "core/transfer/folder_sink.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

// Files of this set that stand in the folder already, at any width and of any number, with
// its checksum file, manifest and unfinished-split record, are asked about once and removed
// before the first fragment, so that no leftover of an older set is joined into this one. An
// empty file at one of the new fragments' names is simply used.
bool ClearTheWay(int folder, const std::string& path, const std::string& base, int width,
                 std::uint64_t count, SplitPolicy& policy) {
    std::vector<std::string> found;
    for (const std::string& name : FilesOfSet(folder, base)) {
        struct stat info {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // A folder, pipe or device at a name is never removed: opening there is refused.
        if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) continue;
        const bool empty = S_ISREG(info.st_mode) && info.st_size == 0;
        bool ours = false;
        for (std::uint64_t n = 1; n <= count && !ours && empty; ++n)
            ours = name == FragmentNameInFolder(base, n, width);
        if (!ours) found.push_back(name);
    }
    if (found.empty()) return true;
    if (!policy.ReplacesExistingSet(found, path, base)) return false;
    for (const std::string& name : found) {
        if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) {
            policy.FolderFault(errno);
            return false;
        }
    }
    return true;
}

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
    const std::uint32_t recovery = RecoverySliceCount(job.Description().recoverySlices,
                                                      job.Description().recoveryPercent, count);
    if (recovery && count > gf16::MaxInputSlices) return policy.TooManyForRecovery(count);
    // Told before the first byte is written, so that a refusal changes nothing.
    for (std::uint64_t n = 1; n <= count; ++n)
        if (policy.KeepsExisting(MakeFragmentName(folder, base, n, width), n)) return;
    const bool checksums = job.Description().checksums;
    if (checksums &&
        (policy.KeepsExisting(checksumPath, "   The file of checksums already exists. \t") ||
         policy.KeepsExisting(folder + ManifestFileName(base),
                              "   The SHA-256 manifest already exists. \t")))
        return;
    if (recovery &&
        policy.KeepsExisting(folder + base + ".par2", "   The recovery file already exists. \t"))
        return;
    const UniqueFd held = OpenFolderForLookups(folder);
    if (!held.valid()) return policy.CantFindFolder();
    int error = 0;
    const std::optional<SetLock> lock = SetLock::Take(held.get(), base, error);
    if (!lock) return policy.SetInUse(folder, base, error);
    if (!ClearTheWay(held.get(), folder, base, width, count, policy)) return;

    const bool remove = job.Description().removeInputs;
    // The set is marked unfinished before its first byte, and stays so until it is complete.
    const PartialRecord record{sourceSize, fragmentSize, width};
    if ((error = record.Write(held.get(), base, false)) != 0) return policy.FolderFault(error);
    // Opened before the first fragment, so that its flush at the end answers for all of them.
    DurableGroup group;
    DurableGroup* durable = remove ? &group : nullptr;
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
    const LoopResult result = loop.Run(SplitBlocks(fragmentSize));
    if (result.end != LoopResult::End::Done) {
        if (result.parts > 0)
            outcome.summary =
                Format("Stopped: %s holds fragments 1-%llu of %s, an incomplete set",
                       folder.c_str(), static_cast<unsigned long long>(result.parts), base.c_str());
        return;
    }
    source.Close();

    // Commit: the set is made whole before its record goes, and where the source is to go,
    // one flush makes the fragments, the checksum file, the manifest and the record's removal
    // durable together before it; the source goes last, and only the file that was split.
    job.Control().cancelRequested = false;
    bool keepSource = false;
    if (checksums) {
        const HashPipeline::Result digests = hashes->Finish();
        const ChecksumFileResult saved = WriteControlSumFile(pairs, checksumPath);
        if (saved != ChecksumFileResult::Done) {
            // A source whose set has no checksum file stays.
            keepSource = true;
            if (!policy.ChecksumFileNotSaved(saved)) return;
        } else if (const int error = SaveManifestInFolder(folder, digests, base, width)) {
            keepSource = true;
            if (!policy.ManifestNotSaved(error)) return;
        }
    }
    if (recovery) {
        std::vector<std::string> names;
        for (std::uint64_t n = 1; n <= count; ++n)
            names.push_back(FragmentNameInFolder(base, n, width));
        RecoveryOptions options;
        options.slices = recovery;
        options.flush = remove;
        options.stopped = [&job] { return job.Control().PauseAndCheckStop(); };
        Window().SetStatusText("Computing the recovery data...");
        const RecoveryResult saved = WriteRecoveryFiles(held.get(), base, names, options);
        if (saved.error) {
            keepSource = true;
            if (!policy.RecoveryNotSaved(saved.error, saved.file)) return;
        }
    }
    if (!StillSameFile(job.source, identity)) {
        // The record stays: the set holds neither the file as it was nor as it is now.
        policy.SourceChanged();
        return;
    }
    if ((error = PartialRecord::Remove(held.get(), base)) != 0) return policy.FolderFault(error);
    if (durable) {
        std::string reason;
        if (const int error = durable->Finish())
            reason = ErrorText(error);
        else if (!keepSource)
            reason = RemoveSplitSource(job.source, identity, 0);
        outcome.sourceRemoved = !keepSource && reason.empty();
        if (!reason.empty() && !policy.SourceNotRemoved(reason)) return;
    }
    outcome.end = JobOutcome::End::Completed;
}

} // namespace ravelin
