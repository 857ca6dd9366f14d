// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/handle_copy.h"

#include <cerrno>
#include <fcntl.h>

namespace ravelin::platform {

int CopyHandle(NativeHandle file, FileHandle& copy) {
    // Close-on-exec as every other descriptor of the core: no child is to inherit it.
    const int copied = ::fcntl(file, F_DUPFD_CLOEXEC, 0);
    if (copied < 0) return errno;
    copy = FileHandle(copied);
    return 0;
}

} // namespace ravelin::platform
