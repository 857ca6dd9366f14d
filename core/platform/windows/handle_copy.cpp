// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/handle_copy.h"
#include "core/platform/windows/wide_names.h"

// <windows.h> first: the others build on its definitions.
#include <windows.h>

#include <cerrno>

namespace ravelin::platform {

int CopyHandle(NativeHandle file, FileHandle& copy) {
    // The invalid handle's value is also the one that names this process to DuplicateHandle.
    if (file == FileHandle::Invalid() || file == nullptr) return EBADF;
    HANDLE copied = nullptr;
    // Not inheritable, with the access the first one has.
    if (!DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &copied, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return ErrnoOfWin32(GetLastError());
    copy = FileHandle(copied);
    return 0;
}

} // namespace ravelin::platform
