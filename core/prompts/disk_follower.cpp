// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/prompts/disk_follower.h"

#include "core/job/front_end.h"

#include <filesystem>
#include <sstream>

namespace ravelin {

// Keeps an open prompt's file name pointed at the disk that was just mounted. The constructor
// starts a watch with two callbacks: one tells whether the drive's own folder lacks a disk, the
// other takes a mount point and rewrites the name in the window. Both use this object's members,
// so the watch is made last, once those are set.
DiskFollower::DiskFollower(const DiskPresence& drive, std::string driveFolder, std::string proposed)
    : drive_(drive), driveFolder_(std::move(driveFolder)), proposed_(std::move(proposed)),
      removable_(RemovableMountRule()) {
    watch_.emplace(
        removable_, [this] { return DriveEmpty(); },
        [this](const std::string& mountPoint) { Found(mountPoint); });
}

std::string DiskFollower::NameOnDisk(const std::string& root, const std::string& proposed,
                                     const std::string& mountPoint) {
    std::string below = proposed.substr(proposed.rfind('/') + 1);
    // The slash after the root must match too, or root /mnt/a would claim /mnt/ab/f. With that
    // root and mount point /mnt/b, /mnt/a/x/f becomes /mnt/b/x/f, while /home/f becomes /mnt/b/f.
    if (root != "/" && !root.empty() && proposed.compare(0, root.size(), root) == 0 &&
        proposed.size() > root.size() && proposed[root.size()] == '/')
        below = proposed.substr(root.size() + 1);
    return mountPoint + (mountPoint.ends_with('/') ? "" : "/") + below;
}

bool DiskFollower::DriveEmpty() const {
    if (drive_.Known()) return !drive_.HoldsDisk(driveFolder_);
    platform::VolumeOfPath where;
    if (platform::VolumeOf(driveFolder_, where) != 0) return true;
    std::error_code error;
    const std::string resolved = std::filesystem::canonical(driveFolder_, error).generic_string();
    if (error) return true;
    std::string text;
    platform::MountTable table;
    // An unreadable mount table is treated as an empty one: no mount is found and the drive counts
    // as empty.
    if (table.Read(text) != 0) text.clear();
    std::istringstream lines(text);
    const auto mounts = drive::ParseMountInfo(lines);
    const drive::MountEntry* mount = drive::FindMount(mounts, where.major, where.minor, resolved);
    return !mount || !removable_(*mount);
}

void DiskFollower::Found(const std::string& mountPoint) {
    if (mountPoint.empty()) {
        // An empty mount point means there is no disk to follow, so the original proposal returns
        // without a note.
        Window().UpdatePromptName(proposed_, "");
        return;
    }
    Window().UpdatePromptName(NameOnDisk(drive_.MountPoint(), proposed_, mountPoint),
                              "A disk was mounted at " + mountPoint +
                                  ": the name now points there.");
}

} // namespace ravelin
