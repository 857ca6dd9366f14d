// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/set_lock.h"

#include "core/files/set_file_names.h"

#include "core/platform/file_calls.h"

#include <cerrno>
#include <functional>
#include <sys/stat.h>

namespace ravelin {

namespace {

SetLock::Stranger KindOf(unsigned mode) {
    if (S_ISLNK(mode)) return SetLock::Stranger::Link;
    if (S_ISFIFO(mode)) return SetLock::Stranger::Fifo;
    if (S_ISDIR(mode)) return SetLock::Stranger::Folder;
    if (S_ISSOCK(mode)) return SetLock::Stranger::Socket;
    return SetLock::Stranger::Device;
}

// The held folder may be a lookup handle, which takes no lock.
UniqueFd FolderForLock(platform::NativeHandle folder) {
    UniqueFd whole;
    platform::OpenAt(folder, ".", platform::OpenAs::Folder, whole);
    return whole;
}

// 0 once locked; EWOULDBLOCK, with the holder in `refusal`, when another job holds it; or
// the error number.
int TryLock(platform::NativeHandle fd, bool exclusive, SetLock::Refusal& refusal) {
    const int error = platform::TryLock(fd, exclusive);
    if (error == EWOULDBLOCK) {
        refusal.error = EWOULDBLOCK;
        refusal.holder = platform::LockHolderOfFile(fd);
    }
    return error;
}

} // namespace

std::string LockHolderOf(dev_t device, ino_t inode) {
    return platform::LockHolderOf(static_cast<std::uint64_t>(device),
                                  static_cast<std::uint64_t>(inode));
}

std::string SetLock::NameFor(const std::string& base) {
    return LockFileName(base);
}

std::optional<SetLock> SetLock::Take(platform::NativeHandle folder, const std::string& base,
                                     int& error) {
    Refusal refusal;
    std::optional<SetLock> lock = Take(folder, base, refusal);
    error = refusal.error;
    return lock;
}

std::optional<SetLock> SetLock::Take(platform::NativeHandle folder, const std::string& base,
                                     Refusal& refusal) {
    refusal = {};
    const std::string name = NameFor(base);
    UniqueFd whole = FolderForLock(folder);
    if (whole.valid()) {
        const int error = TryLock(whole.get(), false, refusal);
        if (error == EWOULDBLOCK) return std::nullopt;
        if (error != 0) whole = UniqueFd(); // a file system that locks no folders
    }

    // Why the lock file cannot serve: what stands there, or the error that keeps it from being
    // made or opened.
    Stranger found = Stranger::None;
    int unusable = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        UniqueFd file;
        int opened = platform::OpenAt(folder, name, platform::OpenAs::ReadNoFollow, file);
        if (opened == ENOENT)
            opened = platform::OpenAt(folder, name, platform::OpenAs::ReadNew, file, 0644);
        if (opened == EEXIST) continue; // made meanwhile: opened as it is
        struct stat held {};
        if (opened != 0) {
            unusable = opened;
            struct stat there {};
            if (unusable == ELOOP && platform::StatAt(folder, name, false, there) == 0)
                found = KindOf(there.st_mode);
            else if (unusable == EACCES && platform::StatAt(folder, name, false, there) == 0)
                found = Stranger::Unreadable;
            break;
        }
        if (const int error = platform::StatOf(file.get(), held)) {
            unusable = error;
            break;
        }
        if (!S_ISREG(held.st_mode)) {
            found = KindOf(held.st_mode);
            break;
        }
        if (const int error = TryLock(file.get(), true, refusal); error != 0) {
            if (error == EWOULDBLOCK) return std::nullopt;
            unusable = error;
            break;
        }
        // The job that held it may have removed the name between our open and our lock: a
        // lock on a file no longer named guards nothing, so the name is taken again.
        struct stat named {};
        if (platform::StatAt(folder, name, false, named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino)
            return SetLock(folder, name, std::move(file), std::move(whole),
                           static_cast<unsigned>(held.st_uid) == platform::CurrentUser(),
                           Stranger::None);
    }
    if (found == Stranger::None && unusable == 0) unusable = EWOULDBLOCK; // renamed away 100 times
    // The folder's own lock, exclusive, stands for the set's.
    if (!whole.valid()) {
        refusal.error = unusable != 0 ? unusable : EACCES;
        return std::nullopt;
    }
    if (const int error = TryLock(whole.get(), true, refusal); error != 0) {
        refusal.error = error;
        return std::nullopt;
    }
    return SetLock(folder, name, UniqueFd(), std::move(whole), false, found);
}

SetLock::~SetLock() {
    // Removed while still held, so that no job takes the lock of a file about to go; another
    // user's file at the name stays theirs.
    if (file_.valid() && ours_) platform::RemoveHeldAt(folder_, name_, file_);
}

} // namespace ravelin
