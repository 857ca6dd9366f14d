// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/disk_presence.h"
#include "core/files/mount_watch.h"

#include <optional>
#include <string>

namespace ravelin {

// Follows the disk where the desktop mounts it, for as long as it lives: a job makes one
// around each change-disk or insert-disk prompt. A desktop mounts each disk at a path of its
// own (/media/USER/LABEL), so the next disk seldom appears at the drive's path. When the
// drive's path holds no disk and exactly one new removable file system has been mounted since
// the prompt opened, the open prompt's name box gets the fragment's name on that disk.
class DiskFollower {
  public:
    // `drive` may not be known yet (the first prompt of a job): then the drive's folder holds
    // no disk when it is missing or not on a removable file system. `proposed` is the name the
    // prompt opens with; it comes back when the followed disk goes away again.
    DiskFollower(const DiskPresence& drive, std::string driveFolder, std::string proposed);

    // The name a disk mounted at `mountPoint` gives the proposed fragment: the same place
    // below the disk's root as below `driveRoot` (where the drive's disk was mounted), or the
    // disk's root when the name lies elsewhere or the drive's root is "/".
    static std::string NameOnDisk(const std::string& driveRoot, const std::string& proposed,
                                  const std::string& mountPoint);

  private:
    bool DriveEmpty() const;
    void Found(const std::string& mountPoint);

    DiskPresence drive_;
    std::string driveFolder_;
    std::string proposed_;
    MountRule removable_;
    std::optional<MountWatch> watch_; // last: it stops before the rest goes
};

} // namespace ravelin
