// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/handle_copy.h"

#include "core/platform/windows/wide_names.h"

#include <cerrno>
#include <windows.h>

namespace ravelin::platform {

int CopyHandle(NativeHandle file, FileHandle& copy) {
    // The invalid handle's value is also the one that names this process to DuplicateHandle.
    if (file == FileHandle::Invalid() || file == nullptr) return EBADF;
    HANDLE copied = nullptr;
    const HANDLE self = ::GetCurrentProcess();
    if (!::DuplicateHandle(self, static_cast<HANDLE>(file), self, &copied, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
        return ErrnoOfWin32(::GetLastError());
    copy.reset(copied);
    return 0;
}

} // namespace ravelin::platform
