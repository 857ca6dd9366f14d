// SPDX-License-Identifier: GPL-3.0-or-later
// The volume is named by the folder's own path, as Windows gives it for the held handle: its
// free bytes for this user (quotas counted), and its cluster, the unit a file's bytes take.
#include "core/platform/volume_space.h"
#include "core/platform/windows/wide_names.h"

// <windows.h> first: the others build on its definitions.
#include <windows.h>

#include <string>

namespace ravelin::platform {

namespace {

// The root of the volume `path` is on ("C:\", "\\?\C:\", a share's "\\server\share\").
int RootOf(const wchar_t* path, std::wstring& root) {
    wchar_t buffer[MAX_PATH * 4];
    if (!GetVolumePathNameW(path, buffer, MAX_PATH * 4)) return ErrnoOfWin32(GetLastError());
    root = buffer;
    return 0;
}

} // namespace

int SpaceOfVolume(NativeHandle folder, VolumeSpace& space) {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetFinalPathNameByHandleW(folder, path, MAX_PATH * 4,
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0 || length >= MAX_PATH * 4) return ErrnoOfWin32(GetLastError());
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(path, &available, nullptr, nullptr))
        return ErrnoOfWin32(GetLastError());
    std::wstring root;
    if (int error = RootOf(path, root)) return error;
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (!GetDiskFreeSpaceW(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters,
                           &clusters))
        return ErrnoOfWin32(GetLastError());
    space.free = available.QuadPart;
    space.unit = std::uint64_t{sectorsPerCluster} * bytesPerSector;
    return 0;
}

} // namespace ravelin::platform
