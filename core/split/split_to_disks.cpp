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
#include "core/files/output_file.h"
#include "core/files/path_checks.h"
#include "core/files/transfer_buffer.h"
#include "core/job/ask_user.h"
#include "core/job/job.h"
#include "core/job/retry.h"
#include "core/job/start_directory.h"
#include "core/job/stop_check.h"
#include "core/job/window_side.h"
#include "core/progress/progress_text.h"
#include "core/prompts/disk_follower.h"
#include "core/prompts/prompt_functions.h"
#include "core/split/source_reader.h"
#include "core/split/source_removal.h"
#include "core/split/split_manifest.h"
#include "core/split/split_policy.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unistd.h>

namespace ravelin {

namespace {

// The smallest piece tried on a full disk, and the largest: half a block.
constexpr std::size_t SmallestPiece = 512;
constexpr std::size_t LargestPiece = TransferBufferSize / 2;

[[noreturn]] void SourceChanged(Job& job) {
    AskUser(job, "   The source file has changed while it was being split. \t", ErrorCaption,
            MB_OK | MB_ICONHAND);
    EndTheJob();
}

// The pair of a fragment that reaches it in pieces of any length. The pair counts words and
// byte parities from the fragment's start, and a disk that filled mid-block leaves pieces of
// odd lengths; up to three bytes wait here for the next piece, so the pair is the one a
// reader of the whole fragment computes.
class RunningSum {
  public:
    void Add(const unsigned char* bytes, std::size_t length) {
        while (carried_ > 0 && carried_ < 4 && length > 0) {
            carry_[carried_++] = *bytes++;
            --length;
        }
        if (carried_ == 4) {
            UpdateFragmentSum(carry_, 4, sum_);
            carried_ = 0;
        }
        const std::size_t whole = length - length % 4;
        UpdateFragmentSum(bytes, whole, sum_);
        std::memcpy(carry_, bytes + whole, length - whole);
        carried_ = length - whole;
    }

    // The pair of everything added; starts the next fragment at (0, 0).
    FragmentSum Take() {
        UpdateFragmentSum(carry_, carried_, sum_);
        const FragmentSum done = sum_;
        *this = RunningSum();
        return done;
    }

  private:
    FragmentSum sum_;
    unsigned char carry_[4] = {};
    std::size_t carried_ = 0;
};

// The change-disk prompt, following the disk to wherever the desktop mounts it.
PromptButton AskForDisk(Job& job, const DiskPresence& drive, std::uint64_t bytesLeft,
                        long long diskNumber, std::string& name) {
    DiskFollower follow(drive, job.folder, name);
    return AskSplitDisk(job, bytesLeft, diskNumber, name);
}

struct Fragment {
    explicit Fragment(Job& job) : file{job.Control().outputHandle} {}
    MirroredFd file;
    std::string name;
};

// Writes the block from `stored` on. A failure that is not a full disk asks whether to try
// again, and only what has not been stored is written again. Returns the bytes of the block
// now on the disk; fewer than `length` means the disk is full.
std::size_t WriteBlock(Job& job, int fd, const unsigned char* block, std::size_t length) {
    std::size_t stored = 0;
    for (;;) {
        const IoResult written = WriteAll(fd, block + stored, length - stored);
        stored += written.bytes;
        if (stored == length || MeansDiskFull(written.error)) return stored;
        TryAgainOrEnd(job,
                      Format("   Error saving data to file fragment: \t\n   %s \t\n   Do you want "
                             "to try again? \t",
                             ErrorText(written.error).c_str()),
                      ErrorCaption, MB_YESNO | MB_ICONHAND, IDYES);
    }
}

// The disk is full: what space is left takes the largest pieces of the rest of the block that
// still fit. Which sizes fit after a smaller one has failed is not predictable (ext4 has taken
// 1 K after refusing 4 K and 2 K), so every size is tried once. Returns the new count stored.
std::size_t PackDisk(Job& job, int fd, const unsigned char* block, std::size_t length,
                     std::size_t stored, std::uint64_t total, std::uint64_t storedBefore,
                     std::uint64_t number) {
    for (std::size_t piece = LargestPiece; piece >= SmallestPiece; piece /= 2) {
        if (piece > length - stored) continue;
        StopCheck(job);
        stored += WriteAll(fd, block + stored, piece).bytes;
        ShowDiskSplitProgress(total, storedBefore + stored, number);
        SetGaugeValue(Percent(storedBefore + stored, total));
    }
    return stored;
}

// The user takes the disk out once the next one is asked for, or the job has ended: its
// fragment and the fragment's name must be on it by then.
// The fragment is closed as well: a failed close is where some file systems tell of a failed
// write.
void FlushFragment(Job& job, Fragment& fragment, unsigned attributes = 0) {
    int error = FlushToDisk(fragment.file.get());
    if (error == 0) error = FlushFolder(FolderOfFile(fragment.name));
    if (attributes != 0) GiveWrittenFileMode(fragment.file.get(), attributes);
    const int closeError = fragment.file.Close();
    if (error == 0) error = closeError;
    if (error == 0) return;
    AskUser(job,
            Format("   Error saving data to file fragment: \t\n   %s \t", ErrorText(error).c_str()),
            ErrorCaption, MB_OK | MB_ICONHAND);
    EndTheJob();
}

// Closes the full disk's fragment, asks for the next disk and starts the next fragment there
// with the rest of the block, which is kept in memory and never read again.
void ChangeDisk(Job& job, const DiskPresence& drive, Fragment& fragment, RunningSum& sum,
                FragmentSumList& pairs, HashPipeline* hashes, std::uint64_t& number,
                std::uint64_t bytesLeft, const unsigned char* rest, std::size_t restLength) {
    const bool checksums = job.Description().checksums;
    FlushFragment(job, fragment);
    job.Outcome().fragments = number;
    Window().DiskFlushed(FolderOfFile(fragment.name));
    if (checksums) {
        pairs.Add(sum.Take());
        hashes->EndFragment();
    }
    std::string name = MakeDiskFragmentName(job.folder, job.base, number + 1);
    if (AskForDisk(job, drive, bytesLeft, static_cast<long long>(number), name) !=
        PromptButton::Default)
        EndTheJob();
    if (job.Control().cancelRequested) EndTheJob();
    ++number;
    fragment.name = ResolveAgainstStart(name);
    for (;;) {
        if (!WaitForDisk(job, drive, FolderOfFile(fragment.name))) EndTheJob();
        fragment.file.reset(CreateOutputFile(job, fragment.name, number));
        if (!fragment.file.valid()) EndTheJob();
        const int error = WriteAll(fragment.file.get(), rest, restLength).error;
        if (error == 0) break;
        fragment.file.reset();
        ClearFileAttributes(fragment.name);
        ::unlink(fragment.name.c_str());
        TryAgainOrEnd(job,
                      Format("   Error storing the file buffer:  %s \t\n   Next drive must have at "
                             "least %llu KB of free space. \t",
                             ErrorText(error).c_str(),
                             static_cast<unsigned long long>(restLength / 1024)),
                      ErrorCaption, MB_RETRYCANCEL | MB_ICONHAND, IDRETRY);
    }
    if (checksums) {
        sum.Add(rest, restLength);
        hashes->Add(rest, restLength);
    }
}

// The manifest goes beside the checksum file. A file of its name already on the disk is
// kept unless the user asks to try again, which takes it away first, as for the checksum
// file. True once written; false to try again.
// Its fragments are named base.N, as the split named them, even where the user gave one
// another name at the disk prompt.
bool SaveManifest(Job& job, const std::string& path, const std::string& base,
                  const HashPipeline::Result& digests) {
    int error = WriteSha256Manifest(path, base, 1, digests.fragments, digests.whole, true);
    if (error == 0) error = FlushFolder(FolderOfFile(path));
    if (error == 0) return true;
    TryAgainOrEnd(job, SplitPolicy::ManifestSaveErrorText(error), ErrorCaption,
                  MB_RETRYCANCEL | MB_ICONHAND, IDRETRY);
    if (error == EEXIST) {
        ClearFileAttributes(path);
        ::unlink(path.c_str());
    }
    return false;
}

// The checksum file goes onto the disk in the drive at the end; the user may change disks
// until one has room for it.
void SaveChecksumFile(Job& job, const DiskPresence& drive, const FragmentSumList& pairs,
                      const std::string& path, const std::string& manifestPath,
                      const std::string& base, const HashPipeline::Result& digests) {
    const std::string folder = FolderOfFile(path);
    const std::uint64_t needed = 13 + 8 * static_cast<std::uint64_t>(pairs.Count());
    for (;;) {
        if (!WaitForDisk(job, drive, folder)) EndTheJob();
        const std::uint64_t free = DiskFreeBytes(folder);
        if (needed > free) {
            TryAgainOrEnd(
                job,
                Format("  You need at least %llu bytes of free space \t\n  on disk to save "
                       "the file of checksums. \t\n  Current disk has %llu bytes free. "
                       "\t\n  Please insert another disk and press OK. \t",
                       static_cast<unsigned long long>(needed),
                       static_cast<unsigned long long>(free)),
                ErrorCaption, MB_OKCANCEL | MB_ICONHAND, IDOK);
            continue;
        }
        ChecksumFileResult result = WriteControlSumFile(pairs, path);
        if (result == ChecksumFileResult::Done) {
            UniqueFd written = OpenForReading(path);
            if (!written.valid() || FlushToDisk(written.get()) != 0 || FlushFolder(folder) != 0)
                result = ChecksumFileResult::WriteFailed;
        }
        if (result == ChecksumFileResult::Done) {
            while (!SaveManifest(job, manifestPath, base, digests)) {
            }
            return;
        }
        // This also clears away an older checksum file of the same name, which the writer
        // refuses to replace, so that Retry succeeds.
        ClearFileAttributes(path);
        ::unlink(path.c_str());
        TryAgainOrEnd(job,
                      Format("   Error saving the file of checksums: \t\n   %s \t",
                             ChecksumFileErrorText(result)),
                      ErrorCaption, MB_RETRYCANCEL | MB_ICONHAND, IDRETRY);
    }
}

} // namespace

bool MeansDiskFull(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

void SplitToDisks(Job& job) {
    SetGaugeValue(0);
    if (!SplitPolicy(job).PathsAreGood(CheckJobPaths(job))) return;
    const std::string& base = job.base;
    SourceReader source(job);
    if (!source.Open(job.source)) {
        Window().MarkInputError(InputField::File);
        AskUser(job, "    Can't  open  the  source  file. \t", ErrorCaption, MB_OK | MB_ICONHAND);
        return;
    }
    const std::uint64_t sourceSize = source.Size();
    Fragment fragment(job);
    fragment.name = MakeDiskFragmentName(job.folder, base, 1);
    if (AskForDisk(job, DiskPresence(), sourceSize, 0, fragment.name) != PromptButton::Default ||
        job.Control().cancelRequested)
        return;
    if (!IsRemovableDrive(job.folder)) {
        const int answer =
            AskUser(job,
                    "    Do you really wish to use the \"Floppy\" \t\n    mode for "
                    "the unremovable drive? \t",
                    "Confirmation - Ravelin", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
        if (answer != IDYES || job.Control().cancelRequested) return;
    }
    const unsigned attributes = source.Attributes();
    std::uint64_t bytesToStore = sourceSize;
    std::uint64_t number = 1;
    fragment.name = ResolveAgainstStart(fragment.name);
    // The disk in the drive now, or the drive the user has just confirmed, is the job's own.
    const DiskPresence drive = DiskPresence::Learn(FolderOfFile(fragment.name));
    fragment.file.reset(CreateOutputFile(job, fragment.name, number));
    if (!fragment.file.valid()) return;

    const bool checksums = job.Description().checksums;
    // The pairs of this split, element 0 belonging to fragment 1, for the checksum file.
    FragmentSumList pairs;
    RunningSum sum;
    std::optional<HashPipeline> hashes;
    if (checksums) hashes.emplace();
    while (bytesToStore > 0) {
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(TransferBufferSize, bytesToStore));
        unsigned char* const buffer = job.Buffer();
        const std::size_t inBuffer = source.ReadBlock(buffer, wanted);
        if (inBuffer < wanted) SourceChanged(job);
        StopCheck(job);
        const std::uint64_t before = sourceSize - bytesToStore;
        ShowDiskSplitProgress(sourceSize, before, number);
        SetGaugeValue(Percent(before, sourceSize));

        std::size_t stored = WriteBlock(job, fragment.file.get(), buffer, inBuffer);
        const bool diskFull = stored < inBuffer;
        if (diskFull)
            stored = PackDisk(job, fragment.file.get(), buffer, inBuffer, stored, sourceSize,
                              before, number);
        if (checksums) {
            sum.Add(buffer, stored);
            hashes->Add(buffer, stored);
        }
        if (diskFull)
            ChangeDisk(job, drive, fragment, sum, pairs, hashes ? &*hashes : nullptr, number,
                       bytesToStore - stored, buffer + stored, inBuffer - stored);
        bytesToStore -= inBuffer;
        job.Outcome().bytes = sourceSize - bytesToStore;
    }
    // A source that grew was cut at the size it had when the job began: the fragments do not
    // hold the file as it is now.
    if (FileLength(source.Fd()) != sourceSize) SourceChanged(job);
    source.Close();
    FlushFragment(job, fragment, attributes);
    job.Outcome().fragments = number;

    if (checksums) {
        pairs.Add(sum.Take());
        hashes->EndFragment();
        // Beside the fragments on the drive's disk; where the drive's path holds none because
        // the desktop mounted the last disk elsewhere, beside the last fragment.
        const std::string checksumPath = drive.HoldsDisk(job.folder)
                                             ? MakeChecksumFileName(job.folder, base)
                                             : FolderOfFile(fragment.name) + base + ".tal";
        SaveChecksumFile(job, drive, pairs, checksumPath,
                         FolderOfFile(checksumPath) + ManifestFileName(base), base,
                         hashes->Finish());
        Window().DiskFlushed(FolderOfFile(checksumPath));
    } else {
        Window().DiskFlushed(FolderOfFile(fragment.name));
    }
    // Every fragment and the checksum file are on their disks by now: removing the source
    // cannot leave neither.
    if (job.Description().removeInputs) {
        const std::string reason = RemoveSplitSource(job.source, source.Identity(), 0);
        job.Outcome().sourceRemoved = reason.empty();
        if (!reason.empty() && !SplitPolicy(job).SourceNotRemoved(reason)) EndTheJob();
    }
    MarkNormalEnd(job);
}

} // namespace ravelin
