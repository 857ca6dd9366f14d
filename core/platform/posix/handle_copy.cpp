// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/handle_copy.h"

#include <cerrno>
#include <unistd.h>

namespace ravelin::platform {

// Duplicates a descriptor with dup; the copy shares the original's file offset, and on failure
// `copy` is left as it was.
int CopyHandle(NativeHandle file, FileHandle& copy) {
    const int copied = ::dup(file);
    if (copied < 0) return errno;
    copy.reset(copied);
    return 0;
}

} // namespace ravelin::platform
