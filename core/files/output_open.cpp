// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/output_open.h"

#include "core/files/file_kind.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelin {

namespace {

OpenedOutput Failed(OpenFailure::Kind kind, int error) {
    return {UniqueFd(), {kind, error}};
}

// An empty file of the user's that is read-only is made writable by its owner, through a
// descriptor that did not follow a link, so that it can be opened for writing.
void MakeWritable(int folder, const std::string& name) {
    UniqueFd held(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!held.valid() || ::fstat(held.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        (info.st_mode & S_IWUSR))
        return;
    const std::string self = "/proc/self/fd/" + std::to_string(held.get());
    [[maybe_unused]] const int ignored = ::chmod(self.c_str(), (info.st_mode & 07777) | S_IWUSR);
}

OpenedOutput OpenOnce(int folder, const std::string& name) {
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) return Failed(OpenFailure::Kind::Refused, errno);
        UniqueFd file(::openat(folder, name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (file.valid()) return {std::move(file), {}};
        const int error = errno;
        // Made by someone else meanwhile.
        if (error == EEXIST) return Failed(OpenFailure::Kind::HasData, error);
        return Failed(OpenFailure::Kind::Error, error);
    }
    if (S_ISLNK(info.st_mode)) return Failed(OpenFailure::Kind::HasData, EEXIST);
    if (const int refusal = RefusalOf(info)) return Failed(OpenFailure::Kind::Refused, refusal);
    if (info.st_size != 0) return Failed(OpenFailure::Kind::HasData, EEXIST);
    MakeWritable(folder, name);
    UniqueFd file(
        ::openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) return Failed(OpenFailure::Kind::Error, errno);
    // Whatever was put at the name since the look is judged by what was opened.
    if (::fstat(file.get(), &info) != 0) return Failed(OpenFailure::Kind::Error, errno);
    if (const int refusal = RefusalOf(info)) return Failed(OpenFailure::Kind::Refused, refusal);
    if (info.st_size != 0) return Failed(OpenFailure::Kind::HasData, EEXIST);
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    // An empty file left by a job killed outright may still hold the room that job set aside.
    [[maybe_unused]] const int ignored = ::ftruncate(file.get(), 0);
    return {std::move(file), {}};
}

} // namespace

OpenedOutput OpenEmptyOutput(int folder, const std::string& name, bool replace) {
    OpenedOutput opened = OpenOnce(folder, name);
    if (!replace || opened.failure.kind != OpenFailure::Kind::HasData) return opened;
    // Only a file with data, or a link, is replaced; a folder, pipe or device never is.
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) &&
        ::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT)
        return Failed(OpenFailure::Kind::Error, errno);
    return OpenOnce(folder, name);
}

} // namespace ravelin
