// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/durable_group.h"

#include "core/platform/file_calls.h"

#include <cerrno>

namespace ravelin {

void DurableGroup::Open(platform::NativeHandle folder, std::uint64_t length) {
    early_ = length >= EarlyWriteBackFrom;
    // A folder that may be read, not the lookup handle of a folder held for lookups: a flush
    // needs one. Opened through the held one, so it is the same folder.
    const int error = platform::OpenAt(folder, ".", platform::OpenAs::Folder, folder_);
    if (error != 0 && error_ == 0) error_ = error;
}

void DurableGroup::Closing(platform::NativeHandle fd) {
    // Where the file system's flush at the end cannot cover the file, it is flushed now.
    if (const int error = platform::FlushAsGroupMember(fd); error != 0 && error_ == 0)
        error_ = error;
    if (!early_) return;
    // Only a start: a failure here (EIO from a device already gone) is remembered, and the
    // flush at the end would meet it too.
    const int error = platform::StartWriteBack(fd);
    if (error != 0 && error_ == 0 && error != ESPIPE && error != EINVAL && error != ENOSYS)
        error_ = error;
}

int DurableGroup::Finish() {
    if (error_ != 0) return error_;
    // The file system's flush reports its write errors since the folder was opened, so a
    // fragment whose write-back failed cannot pass unnoticed.
    if (const int error = platform::FlushFileSystem(folder_.get())) return error_ = error;
    if (const int error = platform::FlushHandle(folder_.get())) return error_ = error;
    return 0;
}

} // namespace ravelin
