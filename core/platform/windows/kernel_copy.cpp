// SPDX-License-Identifier: GPL-3.0-or-later
// Windows has no copy between two open handles inside the system (CopyFileEx takes names and
// makes its own file): the kernel copy is unmade here and the buffer does the work. Room is
// set aside as the file's allocation size, which the file system keeps apart from its length.
#include "core/platform/kernel_copy.h"
#include "core/platform/windows/wide_names.h"

#include <algorithm>
#include <cerrno>
#include <windows.h>

namespace ravelin::platform {

int KernelCopy(NativeHandle, std::uint64_t, NativeHandle, std::size_t, std::uint64_t,
               std::size_t& done) {
    done = 0;
    return ENOSYS;
}

bool KernelCopyRefused(int error) {
    return error == ENOSYS || error == EXDEV || error == EINVAL || error == EOPNOTSUPP ||
           error == EBADF;
}

namespace {

void Allocate(NativeHandle file, std::uint64_t size) {
    FILE_ALLOCATION_INFO allocation{};
    allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
    SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation);
}

} // namespace

void SetAsideRoom(NativeHandle file, std::uint64_t offset, std::uint64_t length) {
    LARGE_INTEGER size{};
    if (length == 0 || !GetFileSizeEx(file, &size)) return;
    // The allocation counts from the file's start; below its length it would cut the file.
    Allocate(file, std::max(offset + length, static_cast<std::uint64_t>(size.QuadPart)));
}

void ReleaseUnfilledRoom(NativeHandle file) {
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size)) Allocate(file, static_cast<std::uint64_t>(size.QuadPart));
}

} // namespace ravelin::platform
