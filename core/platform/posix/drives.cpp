// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/drives.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ravelin::platform {

// Answers questions about volumes and block devices by path, and watches a mount table for
// changes. The path queries return 0 or an errno value and fill their outputs only on success.
// MountTable keeps one descriptor open for both reading and polling: Read rewinds it and takes the
// whole text, and WaitForChange sleeps until the table changes, the waker fires or the limit
// passes.
int VolumeOf(const std::string& path, VolumeOfPath& where) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return errno;
    where.volume = info.st_dev;
    where.major = major(info.st_dev);
    where.minor = minor(info.st_dev);
    return 0;
}

int BlockDeviceAt(const std::string& deviceFile, unsigned& major, unsigned& minor) {
    struct stat info {};
    if (::stat(deviceFile.c_str(), &info) != 0) return errno;
    if (!S_ISBLK(info.st_mode)) return ENOTBLK;
    // st_rdev is the device the node stands for; st_dev would be the file system the node lies on.
    major = ::major(info.st_rdev);
    minor = ::minor(info.st_rdev);
    return 0;
}

int FreeSpaceAt(const std::string& path, std::uint64_t& blocks, std::uint64_t& blockSize) {
    struct statvfs info {};
    if (::statvfs(path.c_str(), &info) != 0) return errno;
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize, so the two
    // belong together.
    blocks = info.f_bavail;
    blockSize = info.f_frsize;
    return 0;
}

DriveType DriveTypeOf(const std::string&) {
    return DriveType::Unknown;
}

MountTable::MountTable(const std::string& source)
    : table_(::open(source.c_str(), O_RDONLY | O_CLOEXEC)) {}

bool MountTable::Valid() const {
    return table_.Valid();
}

int MountTable::Read(std::string& text) {
    text.clear();
    if (::lseek(table_.Native(), 0, SEEK_SET) != 0) return errno;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(table_.Native(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    last_ = text;
    return 0;
}

TableWait MountTable::WaitForChange(const Waker& waker, std::chrono::milliseconds limit) {
    // Any negative limit becomes -1, which poll takes as no limit.
    const int timeout = limit.count() < 0 ? -1 : static_cast<int>(limit.count());
    for (;;) {
        pollfd watched[2] = {{table_.Native(), POLLPRI, 0}, {waker.Native(), POLLIN, 0}};
        const int ready = ::poll(watched, 2, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return TableWait::Woken; // nothing more can be watched: give up
        if (ready == 0) return TableWait::TimedOut;
        // The waker is looked at first, so it wins when both descriptors are ready at once.
        if (watched[1].revents != 0) return TableWait::Woken;
        if (watched[0].revents & (POLLPRI | POLLERR)) return TableWait::Changed;
    }
}

} // namespace ravelin::platform

namespace ravelin::platform {

int EjectDrive(const std::string&) {
    return ENOSYS;
}

} // namespace ravelin::platform
