// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/disk_split_recovery.h"

#include "core/files/drive_info.h"
#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/fragment_names.h"
#include "core/files/path_checks.h"
#include "core/files/set_file_names.h"
#include "core/job/front_end.h"
#include "core/job/job.h"
#include "core/job/start_directory.h"
#include "core/recovery/disk_recovery.h"
#include "core/split/disk_split_policy.h"

#include <algorithm>
#include <cerrno>
#include <functional>

namespace ravelin {

namespace {

// What the recovery disks share from one to the next.
struct RecoveryDisks {
    Job& job;
    DiskSplitPolicy& policy;
    const DiskPresence& drive;
    DiskRecovery& recovery;
    std::function<bool()> stopped;
    std::uint64_t room = 0; // free bytes of a recovery disk, as the last one measured had
};

enum class DiskTurn { Written, AskAgain, Ended };

// Where the file system takes more than its blocks tell, one slice fewer is tried before the
// user is asked.
RecoveryResult WriteFitting(RecoveryDisks& disks, platform::NativeHandle held, std::uint32_t most,
                            bool first) {
    RecoveryResult saved;
    for (std::uint32_t count = most; count > 0; --count) {
        Window().SetStatusText("Computing the recovery data...");
        saved = disks.recovery.WriteDisk(held, count, first, disks.stopped);
        if (saved.error == 0 || !MeansDiskFull(saved.error)) break;
    }
    return saved;
}

// One recovery disk in `folder`, waited for, measured and written; AskAgain where the user
// is to be asked for the disk's name again.
DiskTurn FillRecoveryDisk(RecoveryDisks& disks, const std::string& folder, bool first) {
    for (;;) {
        if (!disks.policy.WaitForDisk(disks.drive, folder)) return DiskTurn::Ended;
        // The folder is let go before any question: the user may take the disk out.
        UniqueFd held = OpenFolderForLookups(folder);
        if (!held.valid()) {
            // Retry brings the prompt back, where another name can be given.
            return disks.policy.RetryRecoveryFile(errno, folder) ? DiskTurn::AskAgain
                                                                 : DiskTurn::Ended;
        }
        const DiskRecovery::Room fit = disks.recovery.Fit(held.get(), first);
        if (fit.slices == 0) {
            held = UniqueFd();
            if (!disks.policy.NoRoomForRecovery(fit.needed, fit.free)) return DiskTurn::Ended;
            continue;
        }
        disks.room = fit.free;
        const RecoveryResult saved = WriteFitting(disks, held.get(), fit.slices, first);
        held = UniqueFd();
        if (saved.error == ECANCELED) return DiskTurn::Ended;
        if (saved.error == 0) return DiskTurn::Written;
        if (!disks.policy.RetryRecoveryFile(saved.error, saved.file)) return DiskTurn::Ended;
    }
}

// The recovery disks in turn, the first of them numbered `disk`, NAME.par2 on the first.
RecoveryOnDisks FillRecoveryDisks(RecoveryDisks& disks, long long disk) {
    DiskRecovery& recovery = disks.recovery;
    bool first = true;
    while (!recovery.Done()) {
        std::string name =
            disks.job.folder +
            (first ? RecoveryIndexName(disks.job.base)
                   : recovery.VolumeName(static_cast<std::uint32_t>(
                         std::min<std::uint64_t>(recovery.TotalSlices() - recovery.SlicesWritten(),
                                                 disks.room / recovery.PacketLength()))));
        if (!disks.policy.RecoveryDisk(disk, first, recovery.BytesLeft(first),
                                       recovery.DisksFor(disks.room, first), name))
            return RecoveryOnDisks::Ended;
        const std::string folder = FolderOfFile(ResolveAgainstStart(name));
        const DiskTurn turn = FillRecoveryDisk(disks, folder, first);
        if (turn == DiskTurn::Ended) return RecoveryOnDisks::Ended;
        if (turn == DiskTurn::AskAgain) continue;
        Window().DiskFlushed(folder);
        first = false;
        ++disk;
    }
    return RecoveryOnDisks::Saved;
}

} // namespace

RecoveryOnDisks SaveRecoveryOnDisks(Job& job, DiskSplitPolicy& policy, const DiskPresence& drive,
                                    platform::NativeHandle sourceFd,
                                    const std::vector<std::uint64_t>& lengths, int width,
                                    std::uint32_t slices, const Sha256Digest& whole) {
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
    RecoveryDisks disks{
        job,    policy, drive, recovery, [&job] { return job.Control().PauseAndCheckStop(); },
        longest};
    Window().SetStatusText("Computing the recovery data...");
    Sha256Digest again{};
    if (const int error = recovery.ReadIndex(disks.stopped, again)) {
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
    if (drive.HoldsDisk(job.folder))
        disks.room = std::max(disks.room, DiskFreeBytes(job.folder) + lengths.back());
    return FillRecoveryDisks(disks, static_cast<long long>(lengths.size()));
}

} // namespace ravelin
