// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/file_io.h"

#include "core/files/file_kind.h"

#include "core/platform/byte_io.h"
#include "core/platform/file_calls.h"
#include "core/platform/kernel_copy.h"

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace ravelin {

// The mirror is emptied before the old descriptor is replaced and filled only once fd_ owns the
// new one. In another order, a thread reading the mirror could find the number of a descriptor
// already closed, which the system may have given to another file. Called without an argument, as
// the destructor does, it leaves an empty handle in both.
void MirroredFd::reset(UniqueFd fd) {
    mirror_ = platform::FileHandle::Invalid();
    fd_ = std::move(fd);
    mirror_ = fd_.get();
}

// Empties the mirror first, for the same reason as reset, and passes on the result of the close.
int MirroredFd::Close() {
    mirror_ = platform::FileHandle::Invalid();
    return fd_.Close();
}

std::string ErrorText(int error) {
    // This number is the program's own, so the system's table of messages is not asked about it.
    if (error == NotARegularFile) return "Not a regular file";
    return platform::SystemErrorText(error);
}

UniqueFd OpenForReading(const std::string& path) {
    UniqueFd file;
    // errno is set on success too, so a caller looks at the handle first and at errno only when
    // that is not valid.
    errno = platform::OpenAt(platform::WorkingFolder(), path, platform::OpenAs::ReadWaiting, file);
    return file;
}

IoResult ReadFullAt(platform::NativeHandle fd, void* buffer, std::size_t count,
                    std::uint64_t offset) {
    std::size_t done = 0;
    // If 1,000 bytes of a 4,096-byte block arrive and the next read fails with EIO, the result is
    // 0 bytes and EIO. If the file ends there instead, it is 1,000 bytes and no error.
    const int error = platform::ReadFullAt(fd, buffer, count, offset, done);
    // A failed block's bytes are dropped, so that trying again reads it all from its offset.
    return error != 0 ? IoResult{0, error} : IoResult{done, 0};
}

IoResult WriteAll(platform::NativeHandle fd, const void* buffer, std::size_t count) {
    IoResult result;
    // The count is filled in by the call itself, so what was stored before an error is still
    // reported, unlike in ReadFullAt.
    result.error = platform::Write(fd, buffer, count, result.bytes);
    return result;
}

IoResult WriteAllAt(platform::NativeHandle fd, const void* buffer, std::size_t count,
                    std::uint64_t offset) {
    IoResult result;
    result.error = platform::WriteFullyAt(fd, buffer, count, offset, result.bytes);
    return result;
}

IoResult WriteAllGathered(platform::NativeHandle fd, const struct iovec* spans, std::size_t count) {
    // In the platform's spans, as many at a time as one call takes.
    IoResult result;
    platform::IoSpan pieces[platform::MostSpans];
    // Were MostSpans 4, ten spans would go out in batches of 4, 4 and 2. The first failed batch
    // ends the loop, and a count of 0 makes no call at all.
    for (std::size_t first = 0; first < count && result.error == 0;) {
        const std::size_t n = std::min(count - first, platform::MostSpans);
        // Only addresses and lengths are copied, so the caller's buffers must stay as they are
        // until the function returns.
        for (std::size_t i = 0; i < n; ++i)
            pieces[i] = {static_cast<const unsigned char*>(spans[first + i].iov_base),
                         spans[first + i].iov_len};
        std::size_t done = 0;
        result.error = platform::WriteGathered(fd, pieces, n, done);
        // Added before the loop looks at the error, so that bytes stored by the failing call count
        // as well.
        result.bytes += done;
        first += n;
    }
    return result;
}

IoResult KernelCopy(platform::NativeHandle in, std::uint64_t offset, platform::NativeHandle out,
                    std::size_t count, std::uint64_t end) {
    IoResult result;
    result.error = platform::KernelCopy(in, offset, out, count, end, result.bytes);
    return result;
}

// Errors that plain writes would meet too, such as ENOSPC or EIO, are not in the list and so are
// not taken for a refusal.
bool KernelCopyRefused(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
           error == EBADF || error == ETXTBSY;
}

// An empty file gives 0 as well, so the result alone does not show a failure.
std::uint64_t FileLength(platform::NativeHandle fd) {
    struct stat info {};
    if (platform::StatOf(fd, info) != 0) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

unsigned FileAttributes(const std::string& path) {
    struct stat info {};
    if (platform::StatAt(platform::WorkingFolder(), path, true, info) != 0) return 0;
    // Drops the file type and keeps the permission bits with the set-user-ID, set-group-ID and
    // sticky bits. A file of mode 0 gives the same 0 as a failure.
    return info.st_mode & 07777;
}

namespace {
// Changes the mode of the regular file `name` itself, never through a link: the name is held
// by a descriptor that did not follow it, and the change goes to that file.
void ChangeRegularFileMode(platform::NativeHandle folder, const std::string& name,
                           unsigned attributes, bool onlyIfReadOnly) {
    UniqueFd held;
    struct stat info {};
    if (platform::OpenAt(folder, name, platform::OpenAs::NodeNoFollow, held) != 0 ||
        platform::StatOf(held.get(), info) != 0 || !S_ISREG(info.st_mode))
        return;
    // Here the caller's attributes are replaced by the file's own bits plus the owner's write bit:
    // 0444 becomes 0644. A file its owner can already write is left untouched.
    if (onlyIfReadOnly) {
        if (info.st_mode & S_IWUSR) return;
        attributes = (info.st_mode & 07777) | S_IWUSR;
    }
    [[maybe_unused]] int ignored = platform::ChangeModeOfNode(held, attributes & 07777);
}
} // namespace

void SetFileAttributes(const std::string& path, unsigned attributes) {
    ChangeRegularFileMode(platform::WorkingFolder(), path, attributes, false);
}

void ClearFileAttributes(const std::string& path) {
    // The 0 is never applied: with the last argument true, the new mode is worked out from the
    // file's present one.
    ChangeRegularFileMode(platform::WorkingFolder(), path, 0, true);
}

int FlushToDisk(platform::NativeHandle fd) {
    return platform::FlushHandle(fd);
}

int FlushFolder(const std::string& folder) {
    UniqueFd dir;
    if (const int error =
            platform::OpenAt(platform::WorkingFolder(), folder, platform::OpenAs::Folder, dir))
        return error;
    return platform::FlushHandle(dir.get());
}

int FlushFolderAt(platform::NativeHandle folder) {
    // A lookup descriptor cannot be flushed, so the folder is opened again for reading. Going
    // through "." reaches the held folder itself, even if its path has been renamed meanwhile.
    UniqueFd dir;
    if (const int error = platform::OpenAt(folder, ".", platform::OpenAs::Folder, dir))
        return error;
    return platform::FlushHandle(dir.get());
}

void SetAsideSpace(platform::NativeHandle fd, std::uint64_t length) {
    SetAsideSpace(fd, 0, length);
}

void SetAsideSpace(platform::NativeHandle fd, std::uint64_t offset, std::uint64_t length) {
    // An empty range needs no room, so the platform is not asked.
    if (length == 0) return;
    platform::SetAsideRoom(fd, offset, length);
}

void ReleaseUnfilledSpace(platform::NativeHandle fd) {
    platform::ReleaseUnfilledRoom(fd);
}

void ClearFileAttributesAt(platform::NativeHandle folder, const std::string& name) {
    ChangeRegularFileMode(folder, name, 0, true);
}

} // namespace ravelin
