// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/file_kind.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ravelin {

int RefusalOf(const struct stat& info) {
    if (S_ISREG(info.st_mode)) return 0;
    return S_ISDIR(info.st_mode) ? EISDIR : NotARegularFile;
}

UniqueFd OpenRegularForReading(const std::string& path, struct stat* opened) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return UniqueFd();
    if (const int refusal = RefusalOf(info)) {
        errno = refusal;
        return UniqueFd();
    }
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) return file;
    if (::fstat(file.get(), &info) != 0) return UniqueFd();
    if (const int refusal = RefusalOf(info)) {
        file.reset();
        errno = refusal;
        return file;
    }
    // A regular file never blocks; the flag goes only so that nothing reads it otherwise.
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    if (opened) *opened = info;
    return file;
}

OutputSpot LookAtOutput(const std::string& path, int* error) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return OutputSpot::Missing;
        if (error) *error = errno;
        return OutputSpot::Refused;
    }
    if (S_ISLNK(info.st_mode)) return OutputSpot::HasData;
    if (const int refusal = RefusalOf(info)) {
        if (error) *error = refusal;
        return OutputSpot::Refused;
    }
    return info.st_size == 0 ? OutputSpot::Empty : OutputSpot::HasData;
}

FileIdentity IdentityOf(const struct stat& info) {
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

bool StillSameFile(const std::string& path, const FileIdentity& identity) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    const FileIdentity now = IdentityOf(info);
    return now.device == identity.device && now.inode == identity.inode &&
           now.size == identity.size && now.modified.tv_sec == identity.modified.tv_sec &&
           now.modified.tv_nsec == identity.modified.tv_nsec;
}

void GiveWrittenFileMode(int fd, unsigned attributes) {
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
    [[maybe_unused]] const int ignored = ::fchmod(fd, attributes & 0777);
}

} // namespace ravelin
