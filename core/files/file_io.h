// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_calls.h"
#include "core/platform/file_handle.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ravelin {

// Owns one open file or folder; closes it on every way out.
using UniqueFd = platform::FileHandle;

// Keeps a job's descriptor in one of its control's mirrors (inputHandle or outputHandle) for
// as long as this object lives, so that a confirmed Quit can close it.
class MirroredFd {
  public:
    MirroredFd(std::atomic<platform::NativeHandle>& mirror) : mirror_(mirror) {}
    ~MirroredFd() { reset(); }
    MirroredFd(const MirroredFd&) = delete;
    MirroredFd& operator=(const MirroredFd&) = delete;

    platform::NativeHandle get() const { return fd_.get(); }
    bool valid() const { return fd_.valid(); }
    void reset(UniqueFd fd = UniqueFd());
    // As UniqueFd::Close, leaving the mirror empty.
    int Close();

  private:
    std::atomic<platform::NativeHandle>& mirror_;
    UniqueFd fd_;
};

// strerror's text for an error number, safe from any thread.
std::string ErrorText(int error);

// What a read, a write or a copy did: the bytes moved, and 0 or the error number of the call
// that stopped it. The number travels with the count, so that no call made in between (a
// close, a message box) can overwrite it the way it overwrites errno.
struct IoResult {
    std::size_t bytes = 0;
    int error = 0;
};

// Opens an existing file for reading; -1 with errno on failure.
UniqueFd OpenForReading(const std::string& path);

// Reads from `offset` until the block is full or the file ends, retrying EINTR. A failed read
// gives its error and no bytes: those of a failed block are dropped, so that trying again
// reads the same block from the same offset. Fewer bytes than asked without an error means
// that the end of the file was met.
IoResult ReadFullAt(platform::NativeHandle fd, void* buffer, std::size_t count,
                    std::uint64_t offset);

// Writes count bytes, going on with the rest after a short write, retrying EINTR. Gives the
// count stored: all of it, or fewer with the error of the failed write (EFBIG or ENOSPC at
// the end of a disk, for instance). Only bytes actually stored are counted.
IoResult WriteAll(platform::NativeHandle fd, const void* buffer, std::size_t count);
// WriteAll at `offset`, leaving the file's own offset alone.
IoResult WriteAllAt(platform::NativeHandle fd, const void* buffer, std::size_t count,
                    std::uint64_t offset);
// WriteAll for `count` spans one after the other, in as few calls as the kernel takes.
IoResult WriteAllGathered(platform::NativeHandle fd, const struct iovec* spans, std::size_t count);

// For a copy whose short kernel copies are never believed to have met the end of the input.
inline constexpr std::uint64_t NoTrustedEnd = ~std::uint64_t{0};

// Copies up to count bytes from `in` at `offset` to `out` at its own position, inside the
// kernel: the same bytes as a read and a write, without the trip through our buffer. Gives
// the count copied; an error tells a failure from the end of the input. Only bytes actually
// stored are counted. With `end`, a call that comes short at or past that offset of the input
// is taken as its end, with no further call that would copy nothing: for an input whose length
// is known, asked for more than is left.
IoResult KernelCopy(platform::NativeHandle in, std::uint64_t offset, platform::NativeHandle out,
                    std::size_t count, std::uint64_t end = ~std::uint64_t{0});
// True when a failed KernelCopy only means that this kernel or file system will not do it, so
// that plain reads and writes are to be used instead for the rest of the job.
bool KernelCopyRefused(int error);

// The file's length in bytes; 0 when it cannot be taken.
std::uint64_t FileLength(platform::NativeHandle fd);

// The permission bits of a file (its "attributes"); 0 when it cannot be read.
unsigned FileAttributes(const std::string& path);
// Gives a file permission bits. Failures are not reported: what stands in the way shows at
// the next open or delete. Only a regular file is changed, never a link's target: a link
// in a shared folder must not make another file writable.
void SetFileAttributes(const std::string& path, unsigned attributes);
// "Attributes 0": makes the file writable by its owner so that it can be opened for writing
// or removed. A missing file, a link and whatever is not a regular file are left alone.
void ClearFileAttributes(const std::string& path);

// Flushes a file's data to the disk (fsync), so that removing the copy it replaces never
// leaves neither; and a folder's entries, so that new names survive a crash too. 0, or the
// error number of the failure.
int FlushToDisk(platform::NativeHandle fd);
int FlushFolder(const std::string& folder);
// The same for the folder held as `folder` (a lookup descriptor will do).
int FlushFolderAt(platform::NativeHandle folder);

// Sets aside room on the disk for the first `length` bytes of a file about to be written
// front to back, without changing its length: the file system then finds every block of it
// mapped already instead of reserving each one as it is written. Where the file system has
// no such call (or no room), nothing is set aside and the writes go on as they would have;
// room may also be set aside in part. Whatever the file does not fill stays taken until
// ReleaseUnfilledSpace.
void SetAsideSpace(platform::NativeHandle fd, std::uint64_t length);
// The same for the bytes from `offset` on, a step ahead of the writes, so that a job killed
// outright leaves little room taken past the end of its file.
void SetAsideSpace(platform::NativeHandle fd, std::uint64_t offset, std::uint64_t length);
void ReleaseUnfilledSpace(platform::NativeHandle fd);

// ClearFileAttributes for `name` in the folder held as `folder`, never through a link.
void ClearFileAttributesAt(platform::NativeHandle folder, const std::string& name);

} // namespace ravelin
