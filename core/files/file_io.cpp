// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/file_io.h"

#include "core/files/file_kind.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelin {

void MirroredFd::reset(UniqueFd fd) {
    mirror_ = -1;
    fd_ = std::move(fd);
    mirror_ = fd_.get();
}

int MirroredFd::Close() {
    mirror_ = -1;
    return fd_.Close();
}

std::string ErrorText(int error) {
    if (error == NotARegularFile) return "Not a regular file";
    char buffer[256];
    return ::strerror_r(error, buffer, sizeof buffer);
}

UniqueFd OpenForReading(const std::string& path) {
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

IoResult ReadFullAt(int fd, void* buffer, std::size_t count, std::uint64_t offset) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n =
            ::pread(fd, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return {0, errno};
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return {done, 0};
}

IoResult WriteAll(int fd, const void* buffer, std::size_t count) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return {done, errno};
        }
        if (n == 0) return {done, ENOSPC}; // no progress and no error: a full device
        done += static_cast<std::size_t>(n);
    }
    return {done, 0};
}

IoResult WriteAllAt(int fd, const void* buffer, std::size_t count, std::uint64_t offset) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n =
            ::pwrite(fd, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return {done, errno};
        }
        if (n == 0) return {done, ENOSPC}; // no progress and no error: a full device
        done += static_cast<std::size_t>(n);
    }
    return {done, 0};
}

IoResult WriteAllGathered(int fd, const struct iovec* spans, std::size_t count) {
    std::size_t done = 0;
    std::size_t first = 0; // the first span not wholly stored
    std::size_t into = 0;  // bytes of it stored
    while (first < count) {
        if (spans[first].iov_len == into) {
            ++first;
            into = 0;
            continue;
        }
        iovec rest[IOV_MAX];
        const std::size_t n = std::min<std::size_t>(count - first, IOV_MAX);
        std::copy(spans + first, spans + first + n, rest);
        rest[0].iov_base = static_cast<unsigned char*>(rest[0].iov_base) + into;
        rest[0].iov_len -= into;
        ssize_t written = ::writev(fd, rest, static_cast<int>(n));
        if (written < 0) {
            if (errno == EINTR) continue;
            return {done, errno};
        }
        if (written == 0) return {done, ENOSPC};
        done += static_cast<std::size_t>(written);
        for (std::size_t i = 0; written > 0; ++i) {
            const std::size_t left = rest[i].iov_len;
            if (static_cast<std::size_t>(written) < left) {
                into += static_cast<std::size_t>(written);
                break;
            }
            written -= static_cast<ssize_t>(left);
            ++first;
            into = 0;
        }
    }
    return {done, 0};
}

IoResult KernelCopy(int in, std::uint64_t offset, int out, std::size_t count, std::uint64_t end) {
    std::size_t done = 0;
    bool toPipe = false;
    while (done < count) {
        loff_t from = static_cast<loff_t>(offset + done);
        // Into a pipe the kernel moves the page cache's pages by reference (splice), where
        // copy_file_range takes regular files only.
        const ssize_t n = toPipe ? ::splice(in, &from, out, nullptr, count - done, SPLICE_F_MORE)
                                 : ::copy_file_range(in, &from, out, nullptr, count - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            struct stat info {};
            if (!toPipe && errno == EINVAL && ::fstat(out, &info) == 0 && S_ISFIFO(info.st_mode)) {
                toPipe = true;
                continue;
            }
            return {done, errno};
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
        if (offset + done >= end) break;
    }
    return {done, 0};
}

bool KernelCopyRefused(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
           error == EBADF || error == ETXTBSY;
}

std::uint64_t FileLength(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

unsigned FileAttributes(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

namespace {
// Changes the mode of the regular file at `path` itself, never through a link: the name is
// held by an O_PATH descriptor that did not follow it, and the change goes to that file.
void ChangeRegularFileMode(const std::string& path, unsigned attributes, bool onlyIfReadOnly) {
    UniqueFd held(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!held.valid() || ::fstat(held.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
    if (onlyIfReadOnly) {
        if (info.st_mode & S_IWUSR) return;
        attributes = (info.st_mode & 07777) | S_IWUSR;
    }
    char byDescriptor[64];
    std::snprintf(byDescriptor, sizeof byDescriptor, "/proc/self/fd/%d", held.get());
    [[maybe_unused]] int ignored = ::chmod(byDescriptor, attributes & 07777);
}
} // namespace

void SetFileAttributes(const std::string& path, unsigned attributes) {
    ChangeRegularFileMode(path, attributes, false);
}

void ClearFileAttributes(const std::string& path) {
    ChangeRegularFileMode(path, 0, true);
}

int FlushToDisk(int fd) {
    return ::fsync(fd) == 0 ? 0 : errno;
}

int FlushFolder(const std::string& folder) {
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.valid() && ::fsync(dir.get()) == 0 ? 0 : errno; // taken before the close
}

int FlushFolderAt(int folder) {
    UniqueFd dir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.valid() && ::fsync(dir.get()) == 0 ? 0 : errno; // taken before the close
}

void SetAsideSpace(int fd, std::uint64_t length) {
    if (length == 0) return;
    [[maybe_unused]] int ignored =
        ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
}

void SetAsideSpace(int fd, std::uint64_t offset, std::uint64_t length) {
    if (length == 0) return;
    [[maybe_unused]] int ignored = ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                                               static_cast<off_t>(length));
}

void ReleaseUnfilledSpace(int fd) {
    // Cutting a file to its own length drops the blocks set aside beyond its end.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        [[maybe_unused]] int ignored = ::ftruncate(fd, info.st_size);
    }
}

void ClearFileAttributesAt(int folder, const std::string& name) {
    UniqueFd held(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!held.valid() || ::fstat(held.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        (info.st_mode & S_IWUSR))
        return;
    char byDescriptor[64];
    std::snprintf(byDescriptor, sizeof byDescriptor, "/proc/self/fd/%d", held.get());
    [[maybe_unused]] int ignored = ::chmod(byDescriptor, (info.st_mode & 07777) | S_IWUSR);
}

} // namespace ravelin
