// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/disk_split_commit.h"

#include "core/checksum/checksum_file.h"
#include "core/checksum/sha256_manifest.h"
#include "core/files/drive_info.h"
#include "core/files/fragment_names.h"
#include "core/files/set_file_names.h"
#include "core/job/front_end.h"
#include "core/job/job.h"
#include "core/platform/borrowed_handle.h"
#include "core/platform/file_calls.h"
#include "core/recovery/recovery_files.h"
#include "core/split/disk_split_policy.h"

#include <cerrno>

namespace ravelin {

namespace {

using platform::NativeHandle;

NativeHandle NoFolder() {
    return platform::FileHandle::Invalid();
}

std::uint64_t FreeBytesAt(NativeHandle folder) {
    std::uint64_t bytes = 0;
    if (platform::FreeSpace(platform::Borrowed(folder), bytes) != 0) return 0;
    return drive::CapFreeBytes(bytes, 1);
}

// Written, then flushed with its folder, in the disk's folder held as `folder` (NoFolder: it
// could not be opened, and nothing was written).
ChecksumFileResult WriteChecksumFileAt(const FragmentSumList& pairs, NativeHandle folder,
                                       const std::string& name) {
    if (folder == NoFolder()) return ChecksumFileResult::NotOpened;
    const ChecksumFileResult result = WriteControlSumFileAt(pairs, folder, name);
    if (result != ChecksumFileResult::Done) return result;
    UniqueFd written = OpenRegularAt(folder, name);
    if (!written.valid() || FlushToDisk(written.get()) != 0 || FlushFolderAt(folder) != 0)
        return ChecksumFileResult::WriteFailed;
    return ChecksumFileResult::Done;
}

// Takes away what stands at `name` on the disk, so that a Retry can write it anew: the writers
// never replace a file.
void ClearName(NativeHandle folder, const std::string& name) {
    if (folder == NoFolder()) return;
    ClearFileAttributesAt(folder, name);
    platform::RemoveAt(folder, name);
}

// The checksum file goes onto the disk in the drive at the end; the user may change disks
// until one has room for it. The disk's folder is held from its wait to the write's end, and
// let go before every question: a folder held keeps the disk in the drive.
StepEnd SaveChecksumFile(DiskSplitPolicy& policy, const DiskPresence& drive, DiskSplitRun& run,
                         const std::string& base) {
    const std::string name = ChecksumFileName(base);
    const std::uint64_t needed = 13 + 8 * static_cast<std::uint64_t>(run.sums.pairs.Count());
    for (;;) {
        if (!policy.WaitForDisk(drive, run.sumsFolderPath)) return StepEnd::EndJob;
        run.sumsFolder = OpenFolderForLookups(run.sumsFolderPath);
        const NativeHandle folder = run.sumsFolder.valid() ? run.sumsFolder.get() : NoFolder();
        const std::uint64_t free =
            folder != NoFolder() ? FreeBytesAt(folder) : DiskFreeBytes(run.sumsFolderPath);
        ChecksumFileResult result = ChecksumFileResult::Done;
        if (needed <= free) {
            result = WriteChecksumFileAt(run.sums.pairs, folder, name);
            if (result == ChecksumFileResult::Done) return StepEnd::Done;
            // This also clears away an older checksum file of the same name, so that Retry
            // succeeds.
            ClearName(folder, name);
        }
        run.sumsFolder.reset();
        if (needed > free ? !policy.NoRoomForChecksums(needed, free)
                          : !policy.RetryChecksumFile(result))
            return StepEnd::EndJob;
    }
}

// The manifest goes beside the checksum file, through the folder the checksum file went to.
// A file of its name already on the disk is kept unless the user asks to try again, which
// takes it away first, as for the checksum file. Its fragments are named base.N, as the split
// named them, even where the user gave one another name at the disk prompt. The folder is let
// go at the end and before each question, and opened anew after it.
StepEnd SaveManifest(DiskSplitPolicy& policy, DiskSplitRun& run, const std::string& base, int width,
                     const std::optional<timespec>& modified) {
    const std::string name = ManifestFileName(base);
    const HashPipeline::Result& digests = *run.sums.digests;
    for (;;) {
        if (!run.sumsFolder.valid()) run.sumsFolder = OpenFolderForLookups(run.sumsFolderPath);
        const NativeHandle folder = run.sumsFolder.get();
        int error = folder == NoFolder()
                        ? errno
                        : WriteSha256ManifestAt(folder, name, base, width, digests.fragments,
                                                digests.whole, true, modified);
        if (error == 0) error = FlushFolderAt(folder);
        run.sumsFolder.reset();
        if (error == 0) return StepEnd::Done;
        if (!policy.RetryManifest(error)) return StepEnd::EndJob;
        if (error != EEXIST) continue;
        run.sumsFolder = OpenFolderForLookups(run.sumsFolderPath);
        ClearName(run.sumsFolder.valid() ? run.sumsFolder.get() : NoFolder(), name);
    }
}

void AddChecksumSteps(std::vector<CommitStep>& steps, Job& job, DiskSplitPolicy& policy,
                      DiskSplitPlan& plan, DiskSplitRun& run) {
    steps.push_back({"the checksum file " + ChecksumFileName(job.base), [&] {
                         run.sums.digests = run.sums.hashes->Finish();
                         // Beside the fragments on the drive's disk; where the drive's path
                         // holds none because the desktop mounted the last disk elsewhere,
                         // beside the last fragment.
                         run.sumsFolderPath =
                             plan.drive.HoldsDisk(job.folder)
                                 ? FolderOfFile(MakeChecksumFileName(job.folder, job.base))
                                 : run.lastFolder;
                         return SaveChecksumFile(policy, plan.drive, run, job.base);
                     }});
    steps.push_back({"the manifest " + ManifestFileName(job.base), [&] {
                         return SaveManifest(policy, run, job.base, plan.width,
                                             plan.stream ? std::optional<timespec>()
                                                         : plan.identity.modified);
                     }});
}

CommitStep RecoveryStep(Job& job, DiskSplitPolicy& policy, DiskSplitPlan& plan, DiskSplitRun& run) {
    return {"the recovery files " + RecoveryIndexName(job.base), [&] {
                const JobDescription& description = job.Description();
                const RecoveryOnDisks saved = SaveRecoveryOnDisks(
                    job, policy, plan.drive, plan.file->Fd(), run.lengths.Lengths(), plan.width,
                    RecoverySliceCount(description.recoverySlices, description.recoveryPercent,
                                       run.parts),
                    run.sums.digests->whole);
                if (saved == RecoveryOnDisks::Ended) return StepEnd::EndJob;
                run.sums.keepSource = saved == RecoveryOnDisks::NotSaved;
                plan.file->Close();
                return run.sums.keepSource ? StepEnd::GoOn : StepEnd::Done;
            }};
}

} // namespace

std::vector<CommitStep> DiskSplitCommit(Job& job, DiskSplitPolicy& policy, DiskSplitPlan& plan,
                                        DiskSplitRun& run) {
    std::vector<CommitStep> steps;
    if (plan.checksums) AddChecksumSteps(steps, job, policy, plan, run);
    // The last disk may go: what the set has on it is flushed.
    steps.push_back({"the last disk's flush", [&] {
                         Window().DiskFlushed(plan.checksums ? run.sumsFolderPath : run.lastFolder);
                         return StepEnd::Done;
                     }});
    if (plan.recovery) steps.push_back(RecoveryStep(job, policy, plan, run));
    // The set is whole on its disks: nothing is left to resume.
    if (plan.record)
        steps.push_back({"the removal of the record of this split", [&] {
                             plan.record->Remove();
                             return StepEnd::Done;
                         }});
    // Every fragment, the checksum file and the recovery files are on their disks by now:
    // removing the source cannot leave neither.
    if (job.Description().removeInputs)
        steps.push_back(SourceRemovalStep(job, policy, plan.sourceName, plan.identity, run.sums));
    return steps;
}

} // namespace ravelin
