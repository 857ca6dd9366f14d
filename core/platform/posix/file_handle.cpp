// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/file_handle.h"

#include <cerrno>
#include <unistd.h>

namespace ravelin::platform {

NativeHandle FileHandle::Invalid() {
    return -1;
}

bool FileHandle::Valid() const {
    return handle_ >= 0;
}

int FileHandle::Close() {
    if (!Valid()) return 0;
    // Linux releases the descriptor even when close fails, EINTR included: never retried, and
    // after EINTR nothing was lost.
    const int result = ::close(Release());
    return result == 0 || errno == EINTR ? 0 : errno;
}

} // namespace ravelin::platform
