// SPDX-License-Identifier: GPL-3.0-or-later
// What a handle does the same on every platform; what it is and how it closes are each half's.
#include "core/platform/file_handle.h"

namespace ravelin::platform {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = other.Release();
    }
    return *this;
}

NativeHandle FileHandle::Release() {
    const NativeHandle handle = handle_;
    handle_ = Invalid();
    return handle;
}

} // namespace ravelin::platform
