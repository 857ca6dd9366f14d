// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/mount_watch.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/eventfd.h>
#include <unistd.h>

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

std::vector<drive::MountEntry> ReadTable(int fd) {
    std::string text;
    char chunk[4096];
    if (::lseek(fd, 0, SEEK_SET) != 0) return {};
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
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
      found_(std::move(found)), table_(::open(table.c_str(), O_RDONLY | O_CLOEXEC)),
      wake_(::eventfd(0, EFD_CLOEXEC)) {
    // Without the table or a way to stop, there is nothing to follow: the prompt stays as it is.
    if (!table_.valid() || !wake_.valid()) return;
    // Taken here, before the prompt opens, so that a disk mounted while it is open is new.
    std::vector<std::string> baseline;
    for (const drive::MountEntry& mount : ReadTable(table_.get()))
        baseline.push_back(KeyOf(mount));
    std::sort(baseline.begin(), baseline.end());
    thread_ = std::thread(&MountWatch::Run, this, std::move(baseline));
}

MountWatch::~MountWatch() {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wake_.get(), &one, sizeof one);
    thread_.join();
}

void MountWatch::Run(std::vector<std::string> baseline) {
    std::string given; // the mount point handed to `found` last
    for (;;) {
        pollfd watched[2] = {{table_.get(), POLLPRI, 0}, {wake_.get(), POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (watched[1].revents != 0) return;
        if ((watched[0].revents & (POLLPRI | POLLERR)) == 0) continue;

        // New file systems, each counted once however often it is mounted.
        std::vector<const drive::MountEntry*> fresh;
        const std::vector<drive::MountEntry> mounts = ReadTable(table_.get());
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
