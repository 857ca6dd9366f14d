// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/prompts/disk_follower.h"

#include "core/job/front_end.h"

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace ravelin {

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
    if (root != "/" && !root.empty() && proposed.compare(0, root.size(), root) == 0 &&
        proposed.size() > root.size() && proposed[root.size()] == '/')
        below = proposed.substr(root.size() + 1);
    return mountPoint + (mountPoint.ends_with('/') ? "" : "/") + below;
}

bool DiskFollower::DriveEmpty() const {
    if (drive_.Known()) return !drive_.HoldsDisk(driveFolder_);
    struct stat info {};
    if (::stat(driveFolder_.c_str(), &info) != 0) return true;
    char resolved[PATH_MAX];
    if (!::realpath(driveFolder_.c_str(), resolved)) return true;
    std::ifstream table("/proc/self/mountinfo");
    const auto mounts = drive::ParseMountInfo(table);
    const drive::MountEntry* mount =
        drive::FindMount(mounts, major(info.st_dev), minor(info.st_dev), resolved);
    return !mount || !removable_(*mount);
}

void DiskFollower::Found(const std::string& mountPoint) {
    if (mountPoint.empty()) {
        Window().UpdatePromptName(proposed_, "");
        return;
    }
    Window().UpdatePromptName(NameOnDisk(drive_.MountPoint(), proposed_, mountPoint),
                              "A disk was mounted at " + mountPoint +
                                  ": the name now points there.");
}

} // namespace ravelin
