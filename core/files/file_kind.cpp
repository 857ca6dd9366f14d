// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/file_kind.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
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
    return OpenRegularAt(AT_FDCWD, path, opened);
}

namespace {

// Opening a device has effects of its own (a watchdog starts its countdown, a tape rewinds), and
// in a folder other users can write, a name looked at a moment ago may be a link to one by the
// time it is opened. No one but root can put a device node itself there, so only a link needs
// this: it is followed with O_PATH, which opens nothing, and the file it reaches is opened for
// reading only once its descriptor shows a regular file.
UniqueFd OpenLinkedRegular(int folder, const std::string& name, int flags) {
    UniqueFd reached(::openat(folder, name.c_str(), O_PATH | O_CLOEXEC));
    if (!reached.valid()) return reached;
    struct stat info {};
    if (::fstat(reached.get(), &info) != 0) return UniqueFd();
    if (const int refusal = RefusalOf(info)) {
        errno = refusal;
        return UniqueFd();
    }
    // The descriptor's entry in /proc opens the very inode O_PATH reached, not whatever the
    // link names by now.
    const std::string self = "/proc/self/fd/" + std::to_string(reached.get());
    return UniqueFd(::open(self.c_str(), flags));
}

} // namespace

UniqueFd OpenRegularAt(int folder, const std::string& name, struct stat* opened) {
    // O_NONBLOCK keeps a pipe put at the name from holding the open until a writer comes. It
    // stays set, with no fcntl pair to clear it: Linux ignores it for reads of regular files
    // (since mandatory locking went, in 5.15), and a read that ever failed for it would be the
    // read-error question, not a short fragment.
    constexpr int ReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    UniqueFd file(::openat(folder, name.c_str(), ReadFlags | O_NOFOLLOW));
    if (!file.valid() && errno == ELOOP) file = OpenLinkedRegular(folder, name, ReadFlags);
    if (!file.valid()) return file;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return UniqueFd();
    if (const int refusal = RefusalOf(info)) {
        file.reset();
        errno = refusal;
        return file;
    }
    if (opened) *opened = info;
    return file;
}

UniqueFd OpenFolderForLookups(const std::string& path) {
    return UniqueFd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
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
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

bool SameIdentity(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
           a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
}

bool StillSameFile(const std::string& path, const FileIdentity& identity) {
    return StillSameFileAt(AT_FDCWD, path, identity);
}

bool StillSameFileAt(int folder, const std::string& name, const FileIdentity& identity) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode)) return false;
    return SameIdentity(IdentityOf(info), identity);
}

NameInFolder HoldNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    NameInFolder held;
    held.name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    held.folder = OpenFolderForLookups(folder);
    return held;
}

void GiveWrittenFileMode(int fd, unsigned attributes) {
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
    [[maybe_unused]] const int ignored = ::fchmod(fd, attributes & 0777);
}

} // namespace ravelin
