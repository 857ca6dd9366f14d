// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/split_to_disks.h"

#include "core/checksum/checksum_file.h"
#include "core/checksum/fragment_sum_list.h"
#include "core/checksum/sha256_manifest.h"
#include "core/files/disk_presence.h"
#include "core/files/drive_info.h"
#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/fragment_names.h"
#include "core/files/output_open.h"
#include "core/files/path_checks.h"
#include "core/files/state_folder.h"
#include "core/files/transfer_buffer.h"
#include "core/job/ask_user.h"
#include "core/job/front_end.h"
#include "core/job/job.h"
#include "core/job/message_style.h"
#include "core/job/start_directory.h"
#include "core/job/stop_check.h"
#include "core/progress/progress_text.h"
#include "core/prompts/prompt_functions.h"
#include "core/recovery/recovery_files.h"
#include "core/split/disk_split_policy.h"
#include "core/split/disk_split_record.h"
#include "core/split/disk_split_recovery.h"
#include "core/split/source_removal.h"
#include "core/split/split_manifest.h"
#include "core/transfer/block_loop.h"
#include "core/transfer/checksum_watcher.h"
#include "core/transfer/disk_sink.h"
#include "core/transfer/file_source.h"
#include "core/transfer/record_watcher.h"
#include "core/transfer/stream_source.h"

#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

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

// The manifest goes beside the checksum file. A file of its name already on the disk is
// kept unless the user asks to try again, which takes it away first, as for the checksum
// file. Its fragments are named base.N, as the split named them, even where the user gave one
// another name at the disk prompt.
enum class Saved { Done, Again, Cancelled };
Saved SaveManifest(DiskSplitPolicy& policy, const std::string& path, const std::string& base,
                   int width, const HashPipeline::Result& digests,
                   const std::optional<timespec>& modified) {
    int error =
        WriteSha256Manifest(path, base, width, digests.fragments, digests.whole, true, modified);
    if (error == 0) error = FlushFolder(FolderOfFile(path));
    if (error == 0) return Saved::Done;
    if (!policy.RetryManifest(error)) return Saved::Cancelled;
    if (error == EEXIST) {
        ClearFileAttributes(path);
        ::unlink(path.c_str());
    }
    return Saved::Again;
}

// The checksum file goes onto the disk in the drive at the end; the user may change disks
// until one has room for it. False when the user gave up.
bool SaveChecksumFile(DiskSplitPolicy& policy, const DiskPresence& drive,
                      const FragmentSumList& pairs, const std::string& path,
                      const std::string& manifestPath, const std::string& base, int width,
                      const HashPipeline::Result& digests,
                      const std::optional<timespec>& modified) {
    const std::string folder = FolderOfFile(path);
    const std::uint64_t needed = 13 + 8 * static_cast<std::uint64_t>(pairs.Count());
    for (;;) {
        if (!policy.WaitForDisk(drive, folder)) return false;
        const std::uint64_t free = DiskFreeBytes(folder);
        if (needed > free) {
            if (!policy.NoRoomForChecksums(needed, free)) return false;
            continue;
        }
        ChecksumFileResult result = WriteControlSumFile(pairs, path);
        if (result == ChecksumFileResult::Done) {
            UniqueFd written = OpenForReading(path);
            if (!written.valid() || FlushToDisk(written.get()) != 0 || FlushFolder(folder) != 0)
                result = ChecksumFileResult::WriteFailed;
        }
        if (result == ChecksumFileResult::Done) {
            for (;;) {
                const Saved saved =
                    SaveManifest(policy, manifestPath, base, width, digests, modified);
                if (saved != Saved::Again) return saved == Saved::Done;
            }
        }
        // This also clears away an older checksum file of the same name, which the writer
        // refuses to replace, so that Retry succeeds.
        ClearFileAttributes(path);
        ::unlink(path.c_str());
        if (!policy.RetryChecksumFile(result)) return false;
    }
}

} // namespace

void SplitToDisks(Job& job) {
    SetGaugeValue(0);
    DiskProgress progress(job);
    DiskSink sink(job.Control().outputHandle, progress);
    DiskSplitPolicy policy(job, sink);
    if (!policy.PathsAreGood(CheckJobPaths(job))) return;
    const std::string& base = job.base;
    // Standard input is read once, its length known only at its end: the prompts do not tell
    // what is left, and the last fragment gets the bits a new file gets here.
    const bool stream = job.Description().standardStream;
    // Refused before the first disk is asked for, rather than a set without what was asked.
    const bool recovery = job.Description().recoverySlices > 0;
    if (recovery && stream) return policy.NoRecoveryFromStream();
    std::optional<FileSource> file;
    std::optional<StreamSource> piped;
    FileIdentity identity{};
    NameInFolder sourceName;
    unsigned attributes = 0;
    if (stream) {
        piped.emplace(STDIN_FILENO);
        attributes = DefaultFileMode();
    } else {
        struct stat info {};
        UniqueFd opened = OpenRegularForReading(job.source, &info);
        if (!opened.valid()) return policy.SourceNotOpened();
        // Held from here on, so that the source removed at the end is the one split,
        // wherever the path's upper folders have gone meanwhile.
        sourceName = HoldNameOf(job.source);
        if (!sourceName.valid()) return policy.SourceNotOpened();
        identity = IdentityOf(info);
        attributes = info.st_mode & 07777;
        file.emplace(std::move(opened), job.Control().inputHandle, FileSource::Extent::AsAtStart);
    }
    Source& source = stream ? static_cast<Source&>(*piped) : *file;
    const std::uint64_t sourceSize = file ? file->Size().value_or(0) : 0;
    progress.Total(sourceSize);
    policy.SourceSize(stream ? UnknownBytesLeft : sourceSize);

    const int width = DiskFragmentWidth(job.Description());
    const bool checksums = job.Description().checksums || recovery;
    // A split of a file (not of a stream) keeps a record that a resume takes up.
    std::optional<DiskSplitRecord> record;
    if (file) record.emplace(identity);
    std::uint64_t kept = 0;
    if (record && record->Found() && job.Description().resume &&
        !record->Matches(base, sourceSize, width, checksums))
        return policy.ResumeRefused(job.folder, base);
    // A record that lists no fragment leaves nothing to take up: the split starts over.
    if (record && record->Matches(base, sourceSize, width, checksums) && record->Kept() > 0) {
        bool resume = job.Description().resume;
        if (!resume && job.Description().existing == ExistingFiles::Ask) {
            const Answer answer = policy.InterruptedSplitFound(record->Kept());
            if (answer != Answer::Replace && answer != Answer::Resume) return;
            resume = answer == Answer::Resume;
        }
        if (resume) kept = record->Kept();
    }
    if (record) {
        if (const int refused = StateFolderRefusal())
            policy.NoRecordKept(refused);
        else if (job.Description().resume && kept == 0)
            policy.NothingToResume(job.source);
    }
    const std::uint64_t keptBytes = kept > 0 ? record->KeptBytes() : 0;
    // Everything was on its disks but the checksum file: the resume asks for the last disk.
    const bool allKept = kept > 0 && keptBytes == sourceSize;
    if (kept > 0) policy.Resumed(allKept ? kept - 1 : kept, keptBytes);
    std::string name = MakeFragmentName(job.folder, base, allKept ? kept : kept + 1, width);
    if (!policy.FirstDisk(name)) return;
    if (!IsRemovableDrive(job.folder) && !policy.UnremovableDriveConfirmed()) return;
    sink.Name(ResolveAgainstStart(name));
    // The disk in the drive now, or the drive the user has just confirmed, is the job's own.
    const DiskPresence drive = DiskPresence::Learn(FolderOfFile(sink.Path()));
    policy.Drive(drive);

    // The pairs of this split, element 0 belonging to fragment 1, for the checksum file.
    FragmentSumList pairs;
    std::optional<HashPipeline::Start> start;
    if (kept > 0) record->StartSums(pairs, start);
    std::optional<HashPipeline> hashes;
    if (checksums) hashes.emplace(0, record.has_value(), start ? &*start : nullptr);
    ChecksumWatcher sums(ChecksumWatcher::Fragments::OfTheSink, pairs, hashes ? &*hashes : nullptr);
    if (record) record->Begin(base, sourceSize, width, checksums, kept);
    RecordWatcher entries(RecordWatcher::Fragments::OfTheSink, record ? record->File() : -1,
                          checksums ? &pairs : nullptr, hashes ? &*hashes : nullptr);
    entries.Kept(kept);
    entries.SyncAtEachEnd();
    BlockLoop loop(source, sink, policy, job.Buffer(), JobBufferSize);
    if (checksums) loop.Watch(sums);
    loop.Watch(entries);
    loop.Watch(progress);
    FragmentLengths lengths;
    if (recovery) loop.Watch(lengths);
    for (std::uint64_t n = 1; n <= kept; ++n)
        lengths.PartEnded(n, record->Recorded().fragments[static_cast<std::size_t>(n - 1)].length);
    // Fragment 1 is made before anything is read, as the first disk's prompt promised, even
    // for an empty source. The last fragment stays open for the look at the source's size.
    LoopSettings settings;
    settings.bufferBlock = TransferBufferSize;
    settings.closeLastPart = false;
    settings.firstPartAtOnce = true;
    settings.partsBefore = kept;
    settings.movedBefore = keptBytes;
    if (file) file->SkipTo(keptBytes);
    job.Outcome().fragments = kept;
    job.Outcome().bytes = keptBytes;
    LoopResult result{LoopResult::End::Done, keptBytes, kept};
    if (!allKept) result = loop.Run(settings);
    if (result.end != LoopResult::End::Done) {
        if (job.Outcome().fragments > 0 && record && record->File() >= 0)
            LeaveBehind(job,
                        Format("Stopped: fragments 1-%llu of %s are on their disks",
                               static_cast<unsigned long long>(job.Outcome().fragments),
                               base.c_str()),
                        true);
        return;
    }
    // A source that grew was cut at the size it had when the job began: the fragments do not
    // hold the file as it is now.
    if (file) {
        if (FileLength(file->Fd()) != sourceSize) return policy.SourceChanged();
        if (!recovery) file->Close();
    }
    if (!allKept) {
        const std::uint64_t lastLength = sink.PartStored();
        if (const int error = sink.CloseLast(attributes)) {
            policy.CloseFailed(result.parts, error);
            return;
        }
        if (checksums) sums.PartEnded(result.parts, lastLength);
        entries.PartEnded(result.parts, lastLength);
        progress.PartEnded(result.parts, lastLength);
        lengths.PartEnded(result.parts, lastLength);
    }

    bool keepSource = false;
    if (checksums) {
        const HashPipeline::Result digests = hashes->Finish();
        // Beside the fragments on the drive's disk; where the drive's path holds none because
        // the desktop mounted the last disk elsewhere, beside the last fragment.
        const std::string checksumPath = drive.HoldsDisk(job.folder)
                                             ? MakeChecksumFileName(job.folder, base)
                                             : FolderOfFile(sink.Path()) + base + ".tal";
        if (!SaveChecksumFile(policy, drive, pairs, checksumPath,
                              FolderOfFile(checksumPath) + ManifestFileName(base), base, width,
                              digests, stream ? std::optional<timespec>() : identity.modified))
            return;
        Window().DiskFlushed(FolderOfFile(checksumPath));
        if (recovery) {
            const RecoveryOnDisks saved = SaveRecoveryOnDisks(
                job, policy, drive, file->Fd(), lengths.Lengths(), width,
                RecoverySliceCount(job.Description().recoverySlices,
                                   job.Description().recoveryPercent, result.parts),
                digests.whole);
            if (saved == RecoveryOnDisks::Ended) return;
            keepSource = saved == RecoveryOnDisks::NotSaved;
            file->Close();
        }
    } else {
        Window().DiskFlushed(FolderOfFile(sink.Path()));
    }
    // The set is whole on its disks: nothing is left to resume.
    if (record) record->Remove();
    // Every fragment, the checksum file and the recovery files are on their disks by now:
    // removing the source cannot leave neither.
    if (job.Description().removeInputs && !keepSource) {
        const std::string reason = RemoveSplitSource(sourceName, identity, 0);
        job.Outcome().sourceRemoved = reason.empty();
        if (!reason.empty() && !policy.SourceNotRemoved(reason)) return;
    }
    MarkNormalEnd(job);
}

} // namespace ravelin
