// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/disk_presence.h"

#include "core/files/drive_info.h"

#include <filesystem>
#include <sstream>

namespace ravelin {

namespace {

namespace fs = std::filesystem;

// True when `path` is `mountPoint` or lies below it, whole components only.
bool Below(const std::string& path, const std::string& mountPoint) {
    // The test below would fail for the root: in "/home" the character after the prefix "/" is
    // 'h', not '/'.
    if (mountPoint == "/") return true;
    // With the mount point "/media/usb", "/media/usb2/x" shares the prefix, but its character at
    // index 10 is '2', so it is not below.
    return path.compare(0, mountPoint.size(), mountPoint) == 0 &&
           (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

} // namespace

std::string FolderOfFile(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

DiskPresence DiskPresence::Learn(const std::string& folder) {
    DiskPresence drive;
    // Set before the early returns: a drive that cannot be worked out is still known, but with
    // hasBare_ false HoldsDisk accepts every folder.
    drive.known_ = true;
    platform::VolumeOfPath where;
    const std::string existing = NearestExisting(folder, where);
    std::error_code error;
    const std::string resolved =
        existing.empty() ? "" : fs::canonical(existing, error).generic_string();
    if (resolved.empty() || error) return drive; // nothing to tell disks apart by: take any
    drive.start_ = where.volume;
    std::string text;
    platform::MountTable table;
    // A table that could not be read whole is dropped, not searched in part.
    if (table.Read(text) != 0) text.clear();
    std::istringstream lines(text);
    const auto mounts = drive::ParseMountInfo(lines);
    const drive::MountEntry* mount = drive::FindMount(mounts, where.major, where.minor, resolved);
    if (!mount || mount->mountPoint == "/") return drive;
    drive.mountPoint_ = mount->mountPoint;
    platform::VolumeOfPath parent;
    const std::string above = fs::path(mount->mountPoint).parent_path().generic_string();
    if (above.empty() || platform::VolumeOf(above, parent) != 0) return drive;
    // The volume a path at the mount point falls back to once nothing is mounted there. hasBare_
    // is set only now, when every lookup has succeeded.
    drive.bare_ = parent.volume;
    drive.hasBare_ = true;
    return drive;
}

bool DiskPresence::HoldsDisk(const std::string& folder) const {
    if (!known_ || !hasBare_) return true;
    platform::VolumeOfPath where;
    if (NearestExisting(folder, where).empty()) return false;
    if (where.volume == start_) return true;
    // A desktop takes away the folder of a disk it unmounts: what is left of the path is
    // looked at where it would be.
    std::error_code error;
    std::string resolved = fs::weakly_canonical(folder, error).generic_string();
    if (error) resolved = fs::path(folder).lexically_normal().generic_string();
    while (resolved.size() > 1 && resolved.back() == '/')
        resolved.pop_back();
    if (!Below(resolved, mountPoint_)) return true;
    // Say "/media" is on volume 1 and the first disk, volume 5, was at "/media/usb". With the disk
    // gone the path is found on volume 1, which is bare_, so there is no disk; another disk on
    // volume 7 counts as one.
    return where.volume != bare_;
}

DiskCheck CheckForDisk(const DiskPresence& drive, const std::string& folder, JobControl& control) {
    // The disk is looked for first, so a Stop already confirmed still gives Present when a disk is
    // there.
    if (drive.HoldsDisk(folder)) return DiskCheck::Present;
    return control.PauseAndCheckStop() ? DiskCheck::Stopped : DiskCheck::NoDisk;
}

} // namespace ravelin
