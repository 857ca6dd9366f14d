// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/folder_files.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace ravelin::platform {

namespace {

// Works on files inside a folder that is held open, so that a later rename of the folder's path
// cannot redirect the calls. IsOneName guards the calls that take a name: a slash, "." or ".."
// would lead out of the folder, and gives EINVAL. Final links are not followed, and results are 0
// or an errno value. TakeFacts gives FactsOf and FactsIn the same view of a file, and ReadAt and
// WriteAt carry the contents by explicit offset.
bool IsOneName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

int Opened(int fd, FileHandle& opened) {
    if (fd < 0) return errno;
    opened = FileHandle(fd);
    return 0;
}

std::int64_t Nanoseconds(const timespec& t) {
    // Seconds are widened before the multiplication: 2 s and 5 ns give 2000000005.
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void TakeFacts(const struct stat& info, FileFacts& facts) {
    facts.kind = S_ISREG(info.st_mode)   ? NodeKind::Regular
                 : S_ISDIR(info.st_mode) ? NodeKind::Folder
                 : S_ISLNK(info.st_mode) ? NodeKind::Link
                                         : NodeKind::Other;
    facts.device = static_cast<std::uint64_t>(info.st_dev);
    facts.index = static_cast<std::uint64_t>(info.st_ino);
    // For a link this is the length of its target text, not the size of the file it points to.
    facts.size = static_cast<std::uint64_t>(info.st_size);
    facts.modified = Nanoseconds(info.st_mtim);
    facts.changed = Nanoseconds(info.st_ctim);
}

} // namespace

int OpenFolder(const std::string& path, FileHandle& folder) {
    return Opened(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), folder);
}

int OpenFolderIn(const FileHandle& folder, const std::string& name, FileHandle& opened) {
    if (!IsOneName(name)) return EINVAL;
    const int fd =
        ::openat(folder.Native(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // O_DIRECTORY with O_NOFOLLOW says ENOTDIR for a link: told as the link it is.
    if (fd < 0 && errno == ENOTDIR) {
        struct stat info {};
        if (::fstatat(folder.Native(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(info.st_mode))
            return ELOOP;
        // fstatat may have changed errno, and Opened reads it next, so the first error is put
        // back.
        errno = ENOTDIR;
    }
    return Opened(fd, opened);
}

int OpenForReadingIn(const FileHandle& folder, const std::string& name, FileHandle& opened) {
    if (!IsOneName(name)) return EINVAL;
    // Non-blocking, so that a FIFO planted under the name cannot hold the job at its open.
    const int fd =
        ::openat(folder.Native(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno;
    // Owns the descriptor at once, so the early return below closes it; `opened` changes only when
    // everything has worked.
    FileHandle held(fd);
    const int flags = ::fcntl(fd, F_GETFL);
    // The flag was wanted for the open alone. Left set, it would make reads of an empty pipe fail
    // with EAGAIN instead of waiting.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) return errno;
    opened = std::move(held);
    return 0;
}

int CreateNewIn(const FileHandle& folder, const std::string& name, FileHandle& created) {
    if (!IsOneName(name)) return EINVAL;
    // 0600 is the most the file gets, as the creation mask can only take bits away. An existing
    // name gives EEXIST.
    return Opened(::openat(folder.Native(), name.c_str(),
                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600),
                  created);
}

int OpenNodeIn(const FileHandle& folder, const std::string& name, FileHandle& opened) {
    if (!IsOneName(name)) return EINVAL;
    // With O_PATH and O_NOFOLLOW together a link is no error: the descriptor then stands for the
    // link itself.
    return Opened(::openat(folder.Native(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC), opened);
}

int MakeFolderIn(const FileHandle& folder, const std::string& name) {
    if (!IsOneName(name)) return EINVAL;
    return ::mkdirat(folder.Native(), name.c_str(), 0700) == 0 ? 0 : errno;
}

int FactsOf(const FileHandle& file, FileFacts& facts) {
    struct stat info {};
    if (::fstat(file.Native(), &info) != 0) return errno;
    TakeFacts(info, facts);
    return 0;
}

int FactsIn(const FileHandle& folder, const std::string& name, FileFacts& facts) {
    if (!IsOneName(name)) return EINVAL;
    struct stat info {};
    if (::fstatat(folder.Native(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    TakeFacts(info, facts);
    return 0;
}

int RenameWithoutReplacingIn(const FileHandle& folder, const std::string& from,
                             const std::string& to) {
    if (!IsOneName(from) || !IsOneName(to)) return EINVAL;
    if (::renameat2(folder.Native(), from.c_str(), folder.Native(), to.c_str(), RENAME_NOREPLACE) ==
        0)
        return 0;
    // Only these two errors can mean that the flag is not supported; others, EEXIST among them,
    // are final.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the flag: a link to the new name fails where anything has it, and
    // only then does the old name go.
    if (::linkat(folder.Native(), from.c_str(), folder.Native(), to.c_str(), 0) != 0) return errno;
    // Both names exist until this succeeds, and stay if it fails. Folders cannot take this path,
    // as linkat refuses them.
    return ::unlinkat(folder.Native(), from.c_str(), 0) == 0 ? 0 : errno;
}

int RenameReplacingIn(const FileHandle& folder, const std::string& from, const std::string& to) {
    if (!IsOneName(from) || !IsOneName(to)) return EINVAL;
    // An existing `to` is replaced in one step, so others find either the old file or the new one
    // under the name.
    return ::renameat(folder.Native(), from.c_str(), folder.Native(), to.c_str()) == 0 ? 0 : errno;
}

int RemoveIn(const FileHandle& folder, const std::string& name) {
    if (!IsOneName(name)) return EINVAL;
    // With no AT_REMOVEDIR this removes files and links but refuses folders.
    return ::unlinkat(folder.Native(), name.c_str(), 0) == 0 ? 0 : errno;
}

int ListNames(const FileHandle& folder, std::vector<std::string>& names, std::size_t limit) {
    // The listing reads through a descriptor of its own: closedir closes it, and the held
    // folder's offset is left alone.
    const int copy = ::openat(folder.Native(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (copy < 0) return errno;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        const int error = errno;
        ::close(copy);
        return error;
    }
    names.clear();
    int error = 0;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Tested before the name is added, so a folder with exactly `limit` names succeeds, and a
        // limit of 0 accepts only an empty one.
        if (names.size() == limit) {
            error = E2BIG;
            break;
        }
        names.push_back(name);
    }
    // Taken before closedir, which could overwrite it. E2BIG from the loop goes first; otherwise 0
    // means the listing reached its end.
    if (error == 0) error = errno;
    ::closedir(dir);
    return error;
}

int FlushFile(const FileHandle& file) {
    return ::fsync(file.Native()) == 0 ? 0 : errno;
}

// Makes the names themselves durable: after a create or rename, flushing the file alone does not
// ensure that its entry in the folder is stored.
int FlushFolder(const FileHandle& folder) {
    return ::fsync(folder.Native()) == 0 ? 0 : errno;
}

int FreeSpace(const FileHandle& folder, std::uint64_t& bytes) {
    struct statvfs info {};
    if (::fstatvfs(folder.Native(), &info) != 0) return errno;
    // The cast makes the product 64 bits wide. 1000 blocks of 4096 bytes give 4096000.
    bytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    return 0;
}

int ReadAt(const FileHandle& file, void* buffer, std::size_t count, std::uint64_t offset,
           std::size_t& done) {
    done = 0;
    while (done < count) {
        const ssize_t got = ::pread(file.Native(), static_cast<char*>(buffer) + done, count - done,
                                    static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        // The end of the file stops the loop with 0 returned, so callers must compare `done` with
        // `count`. After an error `done` still holds the bytes read before it.
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return 0;
}

int WriteAt(const FileHandle& file, const void* buffer, std::size_t count, std::uint64_t offset,
            std::size_t& done) {
    done = 0;
    while (done < count) {
        const ssize_t put = ::pwrite(file.Native(), static_cast<const char*>(buffer) + done,
                                     count - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno;
        // No progress is told as EIO here, where WriteFullyAt says ENOSPC; callers that look for a
        // full device must know the difference.
        if (put == 0) return EIO;
        done += static_cast<std::size_t>(put);
    }
    return 0;
}

} // namespace ravelin::platform
