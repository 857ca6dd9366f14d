// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/job_control.h"

#include <cstdint>
#include <string>

namespace ravelin {

// Whether a disk is in the drive, for a job in removable-disk mode. On Linux an empty mount
// point is an ordinary folder of the file system that holds it: a job that wrote there would
// fill the system disk and leave the user's disk without its fragment. So the drive is learned
// from the disk the job starts on, and from then on a folder at or below the drive's mount
// point holds a disk only when it lies on a file system other than the one that holds the
// mount point's parent. The job's first file system is always accepted: it is the disk the
// user put in, or the drive the user confirmed as unremovable. A folder elsewhere is the
// user's own choice and is taken as it is.
class DiskPresence {
  public:
    // Knows no drive yet: every folder holds a disk.
    DiskPresence() = default;
    // The drive as it is now, with the job's first disk in it (or the folder the user
    // confirmed); `folder` is absolute.
    static DiskPresence Learn(const std::string& folder);

    bool Known() const { return known_; }
    // Where the drive's file system was mounted when it was learned; "/" for the root.
    const std::string& MountPoint() const { return mountPoint_; }
    // Safe from any thread: it only looks at the file system.
    bool HoldsDisk(const std::string& folder) const;

  private:
    bool known_ = false;
    std::uint64_t start_ = 0; // the volume the job started on
    bool hasBare_ = false;    // false when the drive is the root file system: nothing lies below
    std::uint64_t bare_ = 0;
    std::string mountPoint_ = "/";
};

// Where a job in removable-disk mode stands before it creates or opens a fragment, the
// checksum file or the manifest in `folder`: a disk is there; none is (the job's policy asks the
// user to put one in and looks again); or a Stop has been confirmed, after waiting while a
// confirmation is open, and the job ends as a Cancel at the prompt ends it. Asks no one.
enum class DiskCheck { Present, NoDisk, Stopped };
DiskCheck CheckForDisk(const DiskPresence& drive, const std::string& folder, JobControl& control);

// The folder of a file's path, with its final '/'; "./" for a bare name.
std::string FolderOfFile(const std::string& path);

} // namespace ravelin
