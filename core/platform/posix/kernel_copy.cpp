// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/kernel_copy.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace ravelin::platform {

int KernelCopy(NativeHandle in, std::uint64_t offset, NativeHandle out, std::size_t count,
               std::uint64_t end, std::size_t& done) {
    done = 0;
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
            return errno;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
        if (offset + done >= end) break;
    }
    return 0;
}

bool KernelCopyRefused(int error) {
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP ||
           error == EBADF || error == ETXTBSY;
}

void SetAsideRoom(NativeHandle file, std::uint64_t offset, std::uint64_t length) {
    if (length == 0) return;
    [[maybe_unused]] int ignored = ::fallocate(
        file, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(length));
}

void ReleaseUnfilledRoom(NativeHandle file) {
    // Cutting a file to its own length drops the blocks set aside beyond its end.
    struct stat info {};
    if (::fstat(file, &info) == 0 && S_ISREG(info.st_mode)) {
        [[maybe_unused]] int ignored = ::ftruncate(file, info.st_size);
    }
}

} // namespace ravelin::platform
