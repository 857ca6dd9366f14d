// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/file_handle.h"
#include "core/platform/windows/wide_names.h"

#include <windows.h>

namespace ravelin::platform {

// Win32 calls report a missing handle as either INVALID_HANDLE_VALUE or null, so both count as
// empty here, and closing an empty handle succeeds.
NativeHandle FileHandle::Invalid() {
    return INVALID_HANDLE_VALUE;
}

bool FileHandle::Valid() const {
    return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr;
}

int FileHandle::Close() {
    if (!Valid()) return 0;
    return CloseHandle(Release()) ? 0 : ErrnoOfWin32(GetLastError());
}

} // namespace ravelin::platform
