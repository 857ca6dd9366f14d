// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/disk_split_recovery.h"

#include "core/files/drive_info.h"
#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/fragment_names.h"
#include "core/files/path_checks.h"
#include "core/job/front_end.h"
#include "core/job/job.h"
#include "core/job/start_directory.h"
#include "core/recovery/disk_recovery.h"
#include "core/split/disk_split_policy.h"

#include <cerrno>

namespace ravelin {

RecoveryOnDisks SaveRecoveryOnDisks(Job& job, DiskSplitPolicy& policy, const DiskPresence& drive,
                                    int sourceFd, const std::vector<std::uint64_t>& lengths,
                                    int width, std::uint32_t slices, const Sha256Digest& whole) {
    const std::string& base = job.base;
    std::vector<DiskRecovery::Fragment> fragments;
    std::uint64_t longest = 0;
    // Named as the split names them, even where the user gave one another name at a prompt:
    // the folder the disks' files are gathered into holds them so.
    for (std::size_t n = 1; n <= lengths.size(); ++n) {
        fragments.push_back({FragmentNameInFolder(base, n, width), lengths[n - 1]});
        longest = std::max(longest, lengths[n - 1]);
    }
    // An empty source has one empty fragment, which nothing needs to rebuild.
    if (longest == 0) return RecoveryOnDisks::Saved;
    DiskRecovery recovery(sourceFd, base, std::move(fragments), slices);
    if (!recovery.Possible()) {
        policy.TooManyForRecovery(lengths.size());
        return RecoveryOnDisks::Ended;
    }
    const auto stopped = [&job] { return job.Control().PauseAndCheckStop(); };
    Window().SetStatusText("Computing the recovery data...");
    Sha256Digest again{};
    if (const int error = recovery.ReadIndex(stopped, again)) {
        if (error == ECANCELED) return RecoveryOnDisks::Ended;
        return policy.RecoveryNotSaved(error, job.source) ? RecoveryOnDisks::NotSaved
                                                          : RecoveryOnDisks::Ended;
    }
    // Read a second time, the source must still hold what the fragments hold.
    if (again != whole) {
        policy.SourceChanged();
        return RecoveryOnDisks::Ended;
    }

    // A disk like the fragments' until one has been measured: the longest fragment filled
    // one, and the last disk's free room with its fragment tells one that was not filled.
    std::uint64_t room = longest;
    if (drive.HoldsDisk(job.folder))
        room = std::max(room, DiskFreeBytes(job.folder) + lengths.back());
    long long disk = static_cast<long long>(lengths.size());
    bool first = true;
    while (!recovery.Done()) {
        std::string name =
            job.folder +
            (first ? base + ".par2"
                   : recovery.VolumeName(static_cast<std::uint32_t>(
                         std::min<std::uint64_t>(recovery.TotalSlices() - recovery.SlicesWritten(),
                                                 room / recovery.PacketLength()))));
        if (!policy.RecoveryDisk(disk, first, recovery.BytesLeft(first),
                                 recovery.DisksFor(room, first), name))
            return RecoveryOnDisks::Ended;
        const std::string folder = FolderOfFile(ResolveAgainstStart(name));
        bool written = false;
        for (bool prompt = false; !written && !prompt;) {
            if (!policy.WaitForDisk(drive, folder)) return RecoveryOnDisks::Ended;
            // The folder is let go before any question: the user may take the disk out.
            UniqueFd held = OpenFolderForLookups(folder);
            if (!held.valid()) {
                // Retry brings the prompt back, where another name can be given.
                if (!policy.RetryRecoveryFile(errno, folder)) return RecoveryOnDisks::Ended;
                prompt = true;
                continue;
            }
            const DiskRecovery::Room fit = recovery.Fit(held.get(), first);
            if (fit.slices == 0) {
                held = UniqueFd();
                if (!policy.NoRoomForRecovery(fit.needed, fit.free)) return RecoveryOnDisks::Ended;
                continue;
            }
            room = fit.free;
            // Where the file system takes more than its blocks tell, one slice fewer is tried
            // before the user is asked.
            RecoveryResult saved;
            for (std::uint32_t count = fit.slices; count > 0; --count) {
                Window().SetStatusText("Computing the recovery data...");
                saved = recovery.WriteDisk(held.get(), count, first, stopped);
                if (saved.error == 0 || !MeansDiskFull(saved.error)) break;
            }
            held = UniqueFd();
            if (saved.error == ECANCELED) return RecoveryOnDisks::Ended;
            written = saved.error == 0;
            if (!written && !policy.RetryRecoveryFile(saved.error, saved.file))
                return RecoveryOnDisks::Ended;
        }
        if (!written) continue;
        Window().DiskFlushed(folder);
        first = false;
        ++disk;
    }
    return RecoveryOnDisks::Saved;
}

} // namespace ravelin
