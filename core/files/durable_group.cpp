// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/durable_group.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ravelin {

void DurableGroup::Open(int folder, std::uint64_t length) {
    early_ = length >= EarlyWriteBackFrom;
    // O_RDONLY, not the O_PATH of a folder held for lookups: fsync needs a descriptor that
    // may read. Opened through the held one, so it is the same folder.
    folder_.reset(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder_.valid() && error_ == 0) error_ = errno;
}

void DurableGroup::Closing(int fd) {
    if (!early_) return;
    // Only a start: a failure here (EIO from a device already gone) is remembered, and the
    // flush at the end would meet it too.
    if (::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) != 0 && error_ == 0 && errno != ESPIPE &&
        errno != EINVAL)
        error_ = errno;
}

int DurableGroup::Finish() {
    if (error_ != 0) return error_;
    // syncfs reports the write errors of the whole file system since the folder was opened,
    // so a fragment whose write-back failed cannot pass unnoticed.
    if (::syncfs(folder_.get()) != 0) return error_ = errno;
    if (::fsync(folder_.get()) != 0) return error_ = errno;
    return 0;
}

} // namespace ravelin
