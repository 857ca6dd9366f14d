// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/set_lock.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelin {

std::string SetLock::NameFor(const std::string& base) {
    const std::string plain = "." + base + ".lock";
    if (plain.size() <= NAME_MAX) return plain;
    // A long name keeps its start and gets a hash of the whole in place of the rest.
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(base));
    return "." + base.substr(0, NAME_MAX - 1 - 1 - 16 - 5) + "-" + hash + ".lock";
}

std::optional<SetLock> SetLock::Take(int folder, const std::string& base, int& error) {
    const std::string name = NameFor(base);
    for (int attempt = 0; attempt < 100; ++attempt) {
        UniqueFd file(::openat(folder, name.c_str(),
                               O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
        if (!file.valid()) {
            error = errno;
            return std::nullopt;
        }
        struct stat held {};
        if (::fstat(file.get(), &held) != 0 || !S_ISREG(held.st_mode)) {
            error = EWOULDBLOCK;
            return std::nullopt;
        }
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
            error = errno == EWOULDBLOCK ? EWOULDBLOCK : errno;
            return std::nullopt;
        }
        // The job that held it may have removed the name between our open and our lock: a
        // lock on a file no longer named guards nothing, so the name is taken again.
        struct stat named {};
        if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            return SetLock(folder, name, std::move(file));
    }
    error = EWOULDBLOCK;
    return std::nullopt;
}

SetLock::~SetLock() {
    // Removed while still held, so that no job takes the lock of a file about to go.
    if (file_.valid()) ::unlinkat(folder_, name_.c_str(), 0);
}

} // namespace ravelin
