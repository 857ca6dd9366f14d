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
#include "core/progress/progress_text.h"
#include "core/recovery/gf16.h"
#include "core/recovery/recovery_files.h"
#include "core/split/folder_split_recovery.h"
#include "core/split/source_removal.h"
#include "core/split/split_manifest.h"
#include "core/split/split_policy.h"
#include "core/split/split_resume.h"
#include "core/transfer/block_loop.h"
#include "core/transfer/checksum_watcher.h"
#include "core/transfer/file_source.h"
#include "core/transfer/folder_sink.h"
#include "core/transfer/null_sink.h"
#include "core/transfer/proof.h"
#include "core/transfer/record_watcher.h"

#include <algorithm>
#include <atomic>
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
// A resumed split keeps fragments 1 to `kept` and the record; the rest of what the interrupted
// split wrote at its own width, and a checksum file or manifest it may have begun, go without a
// question, since they are its own; leftovers at other widths are asked about as ever.
using Way = SplitPolicy::SetAnswer;
Way ClearTheWay(int folder, const std::string& path, const std::string& base, int width,
                std::uint64_t count, SplitPolicy& policy, bool resuming, std::uint64_t kept) {
    std::vector<std::string> found;
    std::vector<std::string> interrupted;
    for (const std::string& name : FilesOfSet(folder, base)) {
        struct stat info {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // A folder, pipe or device at a name is never removed: opening there is refused.
        if (!S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode)) continue;
        if (resuming) {
            if (name == PartialRecord::NameFor(base)) continue;
            bool keep = false;
            bool own = name == base + ".tal" || name == ManifestFileName(base);
            for (std::uint64_t n = 1; n <= count && !keep && !own; ++n) {
                keep = n <= kept && name == FragmentNameInFolder(base, n, width);
                own = n > kept && name == FragmentNameInFolder(base, n, width);
            }
            if (keep) continue;
            if (own) {
                interrupted.push_back(name);
                continue;
            }
        }
        const bool empty = S_ISREG(info.st_mode) && info.st_size == 0;
        bool ours = false;
        for (std::uint64_t n = 1; n <= count && !ours && empty; ++n)
            ours = name == FragmentNameInFolder(base, n, width);
        if (!ours) found.push_back(name);
    }
    if (!found.empty()) {
        const bool record = !resuming && std::find(found.begin(), found.end(),
                                                   PartialRecord::NameFor(base)) != found.end();
        const Way answer = policy.ReplacesExistingSet(found, path, base, record);
        if (answer != Way::Replace) return answer;
    }
    found.insert(found.end(), interrupted.begin(), interrupted.end());
    for (const std::string& name : found) {
        if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) {
            policy.FolderFault(errno);
            return Way::Cancel;
        }
    }
    return Way::Replace;
}

} // namespace

void SplitToFolder(Job& job) {
    SplitPolicy policy(job);
    SetGaugeValue(0);
    if (SourceIsNoRegularFile(job, policy) || !policy.PathsAreGood(PrepareFragmentFolder(job)))
        return;
    const std::string& base = job.base;
    const std::string& folder = job.folder;
    struct stat info {};
    UniqueFd opened = OpenRegularForReading(job.source, &info);
    if (!opened.valid()) return policy.CantOpenSource(errno);
    // The source's folder and the fragment folder are held from here on: every later look,
    // create and removal goes through them, so a folder swapped for a link meanwhile cannot
    // send a file elsewhere or take one from elsewhere.
    const NameInFolder sourceName = HoldNameOf(job.source);
    if (!sourceName.valid()) return policy.CantOpenSource(errno);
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
    const int width = job.Description().digits > 0 ? job.Description().digits
                                                   : DigitCount(sourceSize / fragmentSize + 1);
    const std::uint64_t count = (sourceSize + fragmentSize - 1) / fragmentSize;
    const std::uint32_t recovery = RecoverySliceCount(job.Description().recoverySlices,
                                                      job.Description().recoveryPercent, count);
    if (recovery && count > gf16::MaxInputSlices) return policy.TooManyForRecovery(count);
    const UniqueFd held = OpenFolderForLookups(folder);
    if (!held.valid()) return policy.CantFindFolder();
    bool resuming = job.Description().resume;
    const bool checksums = job.Description().checksums;
    const std::string checksumName = base + ".tal";
    // Told before the first byte is written, so that a refusal changes nothing.
    if (!resuming) {
        for (std::uint64_t n = 1; n <= count; ++n)
            if (policy.KeepsExisting(held.get(), FragmentNameInFolder(base, n, width), n)) return;
        if (checksums &&
            (policy.KeepsExisting(held.get(), checksumName,
                                  English("   The file of checksums already exists. \t")) ||
             policy.KeepsExisting(held.get(), ManifestFileName(base),
                                  "   The SHA-256 manifest already exists. \t")))
            return;
        if (recovery && policy.KeepsExisting(held.get(), base + ".par2",
                                             English("   The recovery file already exists. \t")))
            return;
    }
    SetLock::Refusal refusal;
    const std::optional<SetLock> lock = SetLock::Take(held.get(), base, refusal);
    if (!lock) return policy.SetInUse(folder, base, refusal);
    policy.TellLockStranger(folder, *lock);
    int error = 0;

    // An interrupted split's files are one question, whose answers are Replace, Resume and
    // Cancel; other files of the set, Replace and Cancel.
    if (!resuming) {
        const Way way = ClearTheWay(held.get(), folder, base, width, count, policy, false, 0);
        if (way == Way::Cancel) return;
        resuming = way == Way::Resume;
    }
    // A resumed split keeps what it can prove of the set it finds: by the SHA-256 its record
    // holds for each fragment, or else byte for byte against the source.
    std::uint64_t kept = 0;
    std::uint64_t listed = 0; // the first of them, proven by the record's SHA-256
    SplitRecord recorded;
    bool fromRecord = false;
    if (resuming) {
        PartialRecord found;
        // A line for its source, its checksums and, across disks, its set: then one for each
        // fragment.
        if (PartialRecord::Read(held.get(), base, found, false, count + 3) &&
            ParseSplitRecord(found.lines, recorded)) {
            if (found.sourceSize != sourceSize || found.fragmentSize != fragmentSize ||
                found.width != width || !SameIdentity(recorded.source, identity))
                return policy.ResumeRefused(folder, base);
            fromRecord = true;
        } else if (PartialRecord::Exists(held.get(), base)) {
            policy.RecordRefused(folder + PartialRecord::NameFor(base));
        }
        std::uint64_t present = 0;
        for (struct stat at{};
             present < count &&
             ::fstatat(held.get(), FragmentNameInFolder(base, present + 1, width).c_str(), &at,
                       AT_SYMLINK_NOFOLLOW) == 0;)
            ++present;
        // What the record proves by its SHA-256, then whatever stands after it, against the
        // source: a record cut short by a crash, or missing, proves less and costs a compare.
        const bool bySha256 =
            fromRecord && checksums && recorded.checksums && !recorded.fragments.empty();
        listed = bySha256 ? ProveBySha256(job, held.get(), base, width, recorded, present) : 0;
        if (job.Control().cancelRequested) return;
        const bool recordHeld = !bySha256 || listed == recorded.fragments.size();
        kept = recordHeld ? ProveFromSource(job, source.Fd(), held.get(), base, width, fragmentSize,
                                            listed, present)
                          : listed;
        if (job.Control().cancelRequested) return;
    }
    if (resuming &&
        ClearTheWay(held.get(), folder, base, width, count, policy, true, kept) == Way::Cancel)
        return;

    const bool remove = job.Description().removeInputs;
    // The set is marked unfinished before its first byte, and stays so until it is complete.
    PartialRecord record{sourceSize, fragmentSize, width, SplitRecordHead(identity, checksums)};
    // The pairs of this split, element 0 belonging to fragment 1, for the checksum file.
    FragmentSumList pairs;
    std::optional<HashPipeline> hashes;
    if (checksums) pairs.Reserve(static_cast<std::size_t>(count));
    if (listed > 0) {
        for (std::uint64_t n = 1; n <= listed; ++n)
            record.lines.push_back(
                FragmentRecordLine(n, recorded.fragments[static_cast<std::size_t>(n - 1)]));
        const HashPipeline::Start start = TakeUpSums(recorded.fragments, listed, pairs);
        hashes.emplace(count, true, &start);
    } else if (checksums) {
        hashes.emplace(count, true);
    } else {
        // A plain split's record holds lengths only, which the proof has shown.
        for (std::uint64_t n = 1; n <= kept; ++n) {
            RecordedFragment f;
            f.length = std::min(fragmentSize, sourceSize - (n - 1) * fragmentSize);
            record.lines.push_back(FragmentRecordLine(n, f));
        }
    }
    UniqueFd recordFile;
    if ((error = record.Write(held.get(), base, false, &recordFile)) != 0)
        return policy.FolderFault(error);
    ChecksumWatcher sums(ChecksumWatcher::Fragments::OfTheSink, pairs, hashes ? &*hashes : nullptr);
    RecordWatcher entries(RecordWatcher::Fragments::OfTheSink, recordFile.get(),
                          checksums ? &pairs : nullptr, hashes ? &*hashes : nullptr);
    const bool sumsAgain = checksums && kept > listed;
    entries.Kept(sumsAgain ? listed : kept);
    if (sumsAgain) {
        // Proven against the source beyond what the record's sums prove: that part is read
        // once more for its sums, going on from the record's, as the split would have read it.
        std::atomic<int> mirror{-1};
        FileSource again(UniqueFd(::dup(source.Fd())), mirror);
        again.AllowKernelCopy(false);
        again.SkipTo(listed * fragmentSize);
        NullSink nothing;
        ProofPolicy bounds(job, kept);
        BlockLoop loop(again, nothing, bounds, job.Buffer(), JobBufferSize);
        loop.Watch(sums);
        loop.Watch(entries);
        LoopSettings settings = SplitBlocks(fragmentSize);
        settings.partsBefore = listed;
        settings.movedBefore = listed * fragmentSize;
        loop.Run(settings);
        if (job.Control().cancelRequested) return;
    }
    entries.Flush();
    // Opened before the first fragment, so that its flush at the end answers for all of them.
    DurableGroup group;
    DurableGroup* durable = remove ? &group : nullptr;
    if (durable) durable->Open(held.get(), fragmentSize);
    FolderSink sink(held.get(), base, width, attributes, job.Control().outputHandle, durable);
    source.SkipTo(kept * fragmentSize);

    SplitProgress progress(outcome, sourceSize, count);
    BlockLoop loop(source, sink, policy, job.Buffer(), JobBufferSize);
    if (checksums) loop.Watch(sums);
    loop.Watch(entries);
    loop.Watch(progress);
    LoopSettings settings = SplitBlocks(fragmentSize);
    settings.partsBefore = kept;
    settings.movedBefore = kept * fragmentSize;
    LoopResult result;
    if (kept < count) {
        result = loop.Run(settings);
    } else {
        result.parts = count;
        result.moved = sourceSize;
    }
    entries.Flush();
    if (result.end != LoopResult::End::Done) {
        // The fragments whole on the disk: the one the job was writing when it ended is not
        // one of them, and the resume writes it again.
        const std::uint64_t whole = std::max(outcome.fragments, kept);
        if (whole > 0)
            LeaveBehind(job,
                        Format("Stopped: %s holds fragments 1-%llu of %s, an incomplete set",
                               folder.c_str(), static_cast<unsigned long long>(whole),
                               base.c_str()),
                        true);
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
        const ChecksumFileResult saved = WriteControlSumFileAt(pairs, held.get(), checksumName);
        if (saved != ChecksumFileResult::Done) {
            // A source whose set has no checksum file stays.
            keepSource = true;
            if (!policy.ChecksumFileNotSaved(saved)) return;
        } else if (const int error =
                       SaveManifestInFolder(held.get(), digests, base, width, identity.modified)) {
            keepSource = true;
            if (!policy.ManifestNotSaved(error)) return;
        }
    }
    if (recovery) {
        const RecoveryResult saved =
            SaveRecoveryInFolder(job, held.get(), base, width, count, recovery, remove);
        if (saved.error) {
            keepSource = true;
            if (!policy.RecoveryNotSaved(saved.error, saved.file)) return;
        }
    }
    if (!StillSameFileAt(sourceName.folder.get(), sourceName.name, identity)) {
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
            reason = RemoveSplitSource(sourceName, identity, 0);
        outcome.sourceRemoved = !keepSource && reason.empty();
        if (!reason.empty() && !policy.SourceNotRemoved(reason)) return;
    }
    outcome.end = JobOutcome::End::Completed;
}

} // namespace ravelin
