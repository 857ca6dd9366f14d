// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/set_lock.h"

#include "core/files/set_file_names.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <pwd.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ravelin {

namespace {

SetLock::Stranger KindOf(mode_t mode) {
    if (S_ISLNK(mode)) return SetLock::Stranger::Link;
    if (S_ISFIFO(mode)) return SetLock::Stranger::Fifo;
    if (S_ISDIR(mode)) return SetLock::Stranger::Folder;
    if (S_ISSOCK(mode)) return SetLock::Stranger::Socket;
    return SetLock::Stranger::Device;
}

std::string UserName(uid_t uid) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return found->pw_name;
    return "uid " + std::to_string(uid);
}

// The held folder may be an O_PATH descriptor, which takes no lock.
UniqueFd FolderForLock(int folder) {
    return UniqueFd(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// 0 once locked; EWOULDBLOCK, with the holder in `refusal`, when another job holds it; or
// the error number.
int TryLock(int fd, int operation, SetLock::Refusal& refusal) {
    if (::flock(fd, operation | LOCK_NB) == 0) return 0;
    const int error = errno;
    struct stat locked {};
    if (error == EWOULDBLOCK && ::fstat(fd, &locked) == 0) {
        refusal.error = EWOULDBLOCK;
        refusal.holder = LockHolderOf(locked.st_dev, locked.st_ino);
    }
    return error;
}

} // namespace

std::string LockHolderOf(dev_t device, ino_t inode) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters' lines have "->" second.
    std::ifstream locks("/proc/locks");
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(device), minor(device),
                  static_cast<unsigned long long>(inode));
    for (std::string line; std::getline(locks, line);) {
        std::istringstream in(line);
        std::string number, kind, advisory, mode, at;
        long pid = 0;
        if (!(in >> number >> kind) || kind == "->" || !(in >> advisory >> mode >> pid >> at) ||
            at != wanted || pid <= 0 || pid == static_cast<long>(::getpid()))
            continue;
        struct stat process {};
        if (::stat(("/proc/" + std::to_string(pid)).c_str(), &process) != 0) continue;
        if (process.st_uid == ::geteuid()) return {};
        return UserName(process.st_uid);
    }
    return {};
}

std::string SetLock::NameFor(const std::string& base) {
    return LockFileName(base);
}

std::optional<SetLock> SetLock::Take(int folder, const std::string& base, int& error) {
    Refusal refusal;
    std::optional<SetLock> lock = Take(folder, base, refusal);
    error = refusal.error;
    return lock;
}

std::optional<SetLock> SetLock::Take(int folder, const std::string& base, Refusal& refusal) {
    refusal = {};
    const std::string name = NameFor(base);
    UniqueFd whole = FolderForLock(folder);
    if (whole.valid()) {
        const int error = TryLock(whole.get(), LOCK_SH, refusal);
        if (error == EWOULDBLOCK) return std::nullopt;
        if (error != 0) whole = UniqueFd(); // a file system that locks no folders
    }

    // Why the lock file cannot serve: what stands there, or the error that keeps it from being
    // made or opened.
    Stranger found = Stranger::None;
    int unusable = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        UniqueFd file(
            ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (!file.valid() && errno == ENOENT)
            file.reset(::openat(folder, name.c_str(),
                                O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                0644));
        if (!file.valid() && errno == EEXIST) continue; // made meanwhile: opened as it is
        struct stat held {};
        if (!file.valid()) {
            unusable = errno;
            struct stat there {};
            if (unusable == ELOOP &&
                ::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0)
                found = KindOf(there.st_mode);
            else if (unusable == EACCES &&
                     ::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0)
                found = Stranger::Unreadable;
            break;
        }
        if (::fstat(file.get(), &held) != 0) {
            unusable = errno;
            break;
        }
        if (!S_ISREG(held.st_mode)) {
            found = KindOf(held.st_mode);
            break;
        }
        if (const int error = TryLock(file.get(), LOCK_EX, refusal); error != 0) {
            if (error == EWOULDBLOCK) return std::nullopt;
            unusable = error;
            break;
        }
        // The job that held it may have removed the name between our open and our lock: a
        // lock on a file no longer named guards nothing, so the name is taken again.
        struct stat named {};
        if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            return SetLock(folder, name, std::move(file), std::move(whole),
                           held.st_uid == ::geteuid(), Stranger::None);
    }
    if (found == Stranger::None && unusable == 0) unusable = EWOULDBLOCK; // renamed away 100 times
    // The folder's own lock, exclusive, stands for the set's.
    if (!whole.valid()) {
        refusal.error = unusable != 0 ? unusable : EACCES;
        return std::nullopt;
    }
    if (const int error = TryLock(whole.get(), LOCK_EX, refusal); error != 0) {
        refusal.error = error;
        return std::nullopt;
    }
    return SetLock(folder, name, UniqueFd(), std::move(whole), false, found);
}

SetLock::~SetLock() {
    // Removed while still held, so that no job takes the lock of a file about to go; another
    // user's file at the name stays theirs.
    if (file_.valid() && ours_) ::unlinkat(folder_, name_.c_str(), 0);
}

} // namespace ravelin
