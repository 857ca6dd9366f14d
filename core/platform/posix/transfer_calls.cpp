// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/transfer_calls.h"

#include <cerrno>
#include <fcntl.h>

namespace ravelin::platform {

// Advises sequential reading and opens existing files for writing relative to a folder.
int ReadAheadFar(NativeHandle file) {
    return ::posix_fadvise(file, 0, 0, POSIX_FADV_SEQUENTIAL);
}

int OpenToWriteAt(NativeHandle folder, const std::string& name, FileHandle& opened) {
    // O_NONBLOCK makes a FIFO without a reader fail with ENXIO; without O_TRUNC the old contents
    // stay.
    const int file = ::openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) return errno;
    opened = FileHandle(file);
    return 0;
}

} // namespace ravelin::platform
