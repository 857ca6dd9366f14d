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
#include "core/files/set_files.h"
#include "core/files/set_lock.h"
#include "core/job/ask_user.h"
#include "core/job/job.h"
#include "core/progress/progress_text.h"
#include "core/recovery/gf16.h"
#include "core/split/folder_split_recovery.h"
#include "core/split/split_manifest.h"
#include "core/split/split_policy.h"
#include "core/split/split_to_folder.h"
#include "core/transfer/block_loop.h"
#include "core/transfer/checksum_watcher.h"
#include "core/transfer/folder_sink.h"
#include "core/transfer/stream_source.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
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

std::uint64_t FreeBytes(int folder) {
    struct statvfs info {};
    if (::fstatvfs(folder, &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

// Every file of this set already in the folder is asked about once and removed before the
// first fragment: how many fragments the stream makes is not known, so none of them can be
// told apart as one the new set will write over.
bool ClearTheWay(int folder, const std::string& path, const std::string& base,
                 SplitPolicy& policy) {
    std::vector<std::string> found;
    for (const std::string& name : FilesOfSet(folder, base)) {
        struct stat info {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) continue;
        found.push_back(name);
    }
    if (found.empty()) return true;
    if (policy.ReplacesExistingSet(found, path, base, false) != SplitPolicy::SetAnswer::Replace)
        return false;
    for (const std::string& name : found) {
        if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) {
            policy.FolderFault(errno);
            return false;
        }
    }
    return true;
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
    if (!policy.PathsAreGood(PrepareFragmentFolder(job))) return;
    const std::string& base = job.base;
    const std::string& folder = job.folder;
    const JobDescription& description = job.Description();
    const std::uint64_t fragmentSize = description.fragmentSize;
    JobOutcome& outcome = job.Outcome();
    outcome.fragmentSize = fragmentSize;
    const bool checksums = description.checksums;
    const UniqueFd held = OpenFolderForLookups(folder);
    if (!held.valid()) return policy.CantFindFolder();
    SetLock::Refusal refusal;
    const std::optional<SetLock> lock = SetLock::Take(held.get(), base, refusal);
    if (!lock) return policy.SetInUse(folder, base, refusal);
    policy.TellLockStranger(folder, *lock);
    int error = 0;
    const int width = description.digits > 0
                          ? description.digits
                          : StreamFragmentWidth(FreeBytes(held.get()), fragmentSize);
    if (!ClearTheWay(held.get(), folder, base, policy)) return;
    const bool recovering = description.recoverySlices > 0;
    if (recovering && policy.KeepsExisting(held.get(), base + ".par2",
                                           English("   The recovery file already exists. \t")))
        return;

    // Size 0 in the record: a stream's length is known only once it has ended.
    const PartialRecord record{0, fragmentSize, width, {}};
    if ((error = record.Write(held.get(), base, false)) != 0) return policy.FolderFault(error);
    // Fragments take the permission bits a new file gets here; a stream has none to pass on.
    FolderSink sink(held.get(), base, width, DefaultFileMode(), job.Control().outputHandle);
    StreamSource source(STDIN_FILENO);

    FragmentSumList pairs;
    std::optional<HashPipeline> hashes;
    if (checksums) hashes.emplace();
    ChecksumWatcher sums(ChecksumWatcher::Fragments::OfTheSink, pairs, hashes ? &*hashes : nullptr);
    StreamProgress progress(outcome, fragmentSize);
    BlockLoop loop(source, sink, policy, job.Buffer(), JobBufferSize);
    if (checksums) loop.Watch(sums);
    loop.Watch(progress);
    LoopSettings settings{fragmentSize, SplitBlockFor(checksums), SplitBlockFor(checksums)};
    // An empty stream still leaves fragment 1, empty, so that a merge gives back the nothing
    // that came in.
    settings.firstPartAtOnce = true;
    const LoopResult result = loop.Run(settings);
    if (result.end != LoopResult::End::Done) {
        // Only the fragments that were written whole: the last one begun may be cut short.
        if (outcome.fragments > 0)
            LeaveBehind(job,
                        Format("Stopped: %s holds fragments 1-%llu of %s, an incomplete set",
                               folder.c_str(), static_cast<unsigned long long>(outcome.fragments),
                               base.c_str()),
                        false);
        return;
    }

    job.Control().cancelRequested = false;
    if (checksums) {
        const HashPipeline::Result digests = hashes->Finish();
        const ChecksumFileResult saved = WriteControlSumFileAt(pairs, held.get(), base + ".tal");
        if (saved != ChecksumFileResult::Done) {
            if (!policy.ChecksumFileNotSaved(saved)) return;
        } else if (const int error = SaveManifestInFolder(held.get(), digests, base, width)) {
            if (!policy.ManifestNotSaved(error)) return;
        }
    }
    // The recovery data comes from the fragments as written, read back from the folder: how many
    // there are is known only now. A stream too long for PAR2's input slices keeps its set,
    // whole and checked, without recovery files.
    const std::uint64_t count = outcome.fragments;
    if (recovering && outcome.bytes > 0) {
        if (count > gf16::MaxInputSlices) {
            policy.TooManyForRecovery(count);
        } else {
            const RecoveryResult saved = SaveRecoveryInFolder(
                job, held.get(), base, width, count,
                RecoverySliceCount(description.recoverySlices, description.recoveryPercent, count),
                false);
            if (saved.error && !policy.RecoveryNotSaved(saved.error, saved.file)) return;
        }
    }
    if ((error = PartialRecord::Remove(held.get(), base)) != 0) return policy.FolderFault(error);
    outcome.end = JobOutcome::End::Completed;
}

} // namespace ravelin
