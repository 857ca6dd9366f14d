// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/disk_drive.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace ravelin::test {

namespace fs = std::filesystem;

namespace {
// Reads errno as the last failed call left it, so no other call may come between.
std::string Errno() {
    return std::strerror(errno);
}
} // namespace

std::string DiskDrive::Unavailable() {
    // The static runs the setup once per process and keeps its outcome, so later calls do not
    // unshare again.
    static const std::string reason = []() -> std::string {
        if (::geteuid() != 0)
            return "the removable-disk tests mount tmpfs disks and need root; run them as root "
                   "(CI does)";
        if (::unshare(CLONE_NEWNS) != 0)
            return "cannot make a mount namespace for the test disks: " + Errno();
        // A new namespace can still pass mounts on to the one it was copied from; making the whole
        // tree private stops that.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return "cannot make the test's mounts private: " + Errno();
        return "";
    }();
    return reason;
}

DiskDrive::DiskDrive(fs::path root) : root_(std::move(root)), drive_(root_ / "drive") {
    fs::create_directories(drive_);
}

DiskDrive::~DiskDrive() {
    UnmountAll();
}

int DiskDrive::AddDisk(const std::string& size) {
    // Disks count from 1, which leaves 0 for a failed mount here and for an empty drive in
    // current_. A failed mount uses up no number.
    const fs::path at = root_ / ("disk-" + std::to_string(disks_.size() + 1));
    fs::create_directories(at);
    const std::string options = "size=" + size + ",mode=0755";
    if (::mount("ravelin-disk", at.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        ADD_FAILURE() << "cannot mount a tmpfs disk at " << at << ": " << Errno();
        return 0;
    }
    disks_.push_back(at);
    return static_cast<int>(disks_.size());
}

void DiskDrive::Eject() {
    if (current_ == 0) return;
    // A plain unmount fails while a file on the disk is still open, and that fails the test. The
    // detach that follows frees the drive for the next disk anyway.
    if (::umount2(drive_.c_str(), 0) != 0) {
        ADD_FAILURE() << "disk " << current_ << " cannot be taken out of the drive: " << Errno();
        ::umount2(drive_.c_str(), MNT_DETACH);
    }
    current_ = 0;
}

void DiskDrive::Insert(int n) {
    // The old disk goes out before the number is checked, so a wrong number leaves the drive
    // empty.
    Eject();
    if (n < 1 || n > Count()) {
        ADD_FAILURE() << "no disk " << n;
        return;
    }
    // A bind mount shows the same tmpfs at a second place; the disk's own mount keeps the files
    // while it is out of the drive.
    if (::mount(DiskPath(n).c_str(), drive_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        ADD_FAILURE() << "cannot put disk " << n << " into the drive: " << Errno();
        return;
    }
    current_ = n;
}

fs::path DiskDrive::DiskPath(int n) const {
    // For 0 the index wraps to a huge value, and at() throws as for any number out of range.
    return disks_.at(static_cast<std::size_t>(n - 1));
}

std::uint64_t DiskDrive::FreeBytes(int n) const {
    struct statvfs info {};
    if (::statvfs(DiskPath(n).c_str(), &info) != 0) return 0;
    // Asks the disk's own mount, so it works in or out of the drive; a failed statvfs also reads
    // as 0.
    return std::uint64_t{info.f_bavail} * info.f_frsize;
}

std::uint64_t DiskDrive::Capacity(int n) const {
    struct statvfs info {};
    if (::statvfs(DiskPath(n).c_str(), &info) != 0) return 0;
    return std::uint64_t{info.f_blocks} * info.f_frsize;
}

void DiskDrive::UnmountAll() {
    // Detached, so that a test that failed with a file open still leaves nothing mounted.
    if (current_ != 0) ::umount2(drive_.c_str(), MNT_DETACH);
    current_ = 0;
    for (const fs::path& disk : disks_)
        ::umount2(disk.c_str(), MNT_DETACH);
    // With the list empty, a second call unmounts nothing and numbering starts again at 1.
    disks_.clear();
}

} // namespace ravelin::test
