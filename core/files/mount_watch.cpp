// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/mount_watch.h"

#include <algorithm>
#include <mutex>
#include <sstream>

namespace ravelin {

namespace {

std::mutex ruleMutex;
MountRule customRule;

// A mount as it was seen: the kernel gives a freed mount id to the next mount at once, so
// the id alone cannot tell a disk mounted since from one that was there.
std::string KeyOf(const drive::MountEntry& mount) {
    return std::to_string(mount.id) + " " + std::to_string(mount.major) + ":" +
           std::to_string(mount.minor) + " " + mount.root + " " + mount.mountPoint;
}

std::vector<drive::MountEntry> ReadTable(platform::MountTable& table) {
    std::string text;
    if (table.Read(text) != 0) return {};
    std::istringstream in(text);
    return drive::ParseMountInfo(in);
}

} // namespace

void SetRemovableMountRule(MountRule rule) {
    std::lock_guard lock(ruleMutex);
    customRule = std::move(rule);
}

MountRule RemovableMountRule() {
    std::lock_guard lock(ruleMutex);
    if (customRule) return customRule;
    return [](const drive::MountEntry& mount) {
        return drive::IsRemovableMount(mount, drive::SystemTables{});
    };
}

MountWatch::MountWatch(MountRule removable, std::function<bool()> driveEmpty,
                       std::function<void(const std::string&)> found, std::string table)
    : removable_(std::move(removable)), driveEmpty_(std::move(driveEmpty)),
      found_(std::move(found)), table_(table) {
    // Without the table or a way to stop, there is nothing to follow: the prompt stays as it is.
    if (!table_.Valid() || !wake_.Valid()) return;
    // Taken here, before the prompt opens, so that a disk mounted while it is open is new.
    std::vector<std::string> baseline;
    for (const drive::MountEntry& mount : ReadTable(table_))
        baseline.push_back(KeyOf(mount));
    std::sort(baseline.begin(), baseline.end());
    thread_ = std::thread(&MountWatch::Run, this, std::move(baseline));
}

MountWatch::~MountWatch() {
    if (!thread_.joinable()) return;
    wake_.Wake();
    thread_.join();
}

void MountWatch::Run(std::vector<std::string> baseline) {
    std::string given; // the mount point handed to `found` last
    for (;;) {
        if (table_.WaitForChange(wake_, std::chrono::milliseconds(-1)) !=
            platform::TableWait::Changed)
            return;

        // New file systems, each counted once however often it is mounted.
        std::vector<const drive::MountEntry*> fresh;
        const std::vector<drive::MountEntry> mounts = ReadTable(table_);
        for (const drive::MountEntry& mount : mounts) {
            if (std::binary_search(baseline.begin(), baseline.end(), KeyOf(mount))) continue;
            const bool known = std::any_of(fresh.begin(), fresh.end(), [&](const auto* other) {
                return other->major == mount.major && other->minor == mount.minor;
            });
            if (!known && removable_(mount)) fresh.push_back(&mount);
        }
        const std::string now = fresh.size() == 1 && driveEmpty_() ? fresh[0]->mountPoint : "";
        if (now != given) {
            given = now;
            found_(now);
        }
    }
}

} // namespace ravelin
