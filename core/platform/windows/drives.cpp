// SPDX-License-Identifier: GPL-3.0-or-later
// Drive letters stand for mounts here: GetLogicalDrives names them, GetDriveTypeW tells what
// each is, GetVolumeInformationW gives the volume in it (none while a drive has no medium).
// No event tells of a medium put in a drive without a window to send it to: the table is
// looked at every second.
#include "core/platform/drives.h"
#include "core/platform/windows/wide_names.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cwchar>
// <windows.h> first: the others build on its definitions.
#include <windows.h>

#include <winioctl.h>

namespace ravelin::platform {

namespace {

// The volume's serial number and its file system's name, for a root such as L"E:\\".
bool VolumeIn(const std::wstring& root, DWORD& serial, std::string& fileSystem) {
    wchar_t name[MAX_PATH + 1] = {};
    // A drive without its medium would ask the user with a box of the system's own.
    const UINT before = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    const BOOL found = ::GetVolumeInformationW(root.c_str(), nullptr, 0, &serial, nullptr, nullptr,
                                               name, MAX_PATH + 1);
    ::SetErrorMode(before);
    return found && FromWide(name, ::wcslen(name), fileSystem);
}

std::string DriveLines() {
    std::string text;
    const DWORD letters = ::GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (!(letters & (1u << i))) continue;
        const char letter = static_cast<char>('A' + i);
        const std::wstring root = {static_cast<wchar_t>(L'A' + i), L':', L'\\'};
        DWORD serial = 0;
        std::string fileSystem;
        if (!VolumeIn(root, serial, fileSystem) || fileSystem.empty()) continue;
        text += std::to_string(i + 1) + " 0 0:" + std::to_string(serial) + " / " + letter +
                ": rw - " + fileSystem + " \\\\.\\" + letter + ": rw\n";
    }
    return text;
}

// "E:" or "E:/…" (either separator): the root L"E:\\", or empty.
std::wstring RootOf(const std::string& path) {
    if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0])))
        return {};
    return {static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(path[0]))), L':', L'\\'};
}

} // namespace

int VolumeOf(const std::string& path, VolumeOfPath& where) {
    std::wstring wide;
    if (!ToWide(path, wide)) return EINVAL;
    // Backup semantics open folders as well as files; reading no data needs no access.
    const HANDLE file =
        ::CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return ErrnoOfWin32(::GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL found = ::GetFileInformationByHandle(file, &info);
    const DWORD error = ::GetLastError();
    ::CloseHandle(file);
    if (!found) return ErrnoOfWin32(error);
    where = VolumeOfPath{info.dwVolumeSerialNumber, 0, info.dwVolumeSerialNumber};
    return 0;
}

int BlockDeviceAt(const std::string&, unsigned&, unsigned&) {
    return ENOSYS;
}

int FreeSpaceAt(const std::string& path, std::uint64_t& blocks, std::uint64_t& blockSize) {
    std::wstring wide;
    if (!ToWide(path, wide)) return EINVAL;
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr))
        return ErrnoOfWin32(::GetLastError());
    blocks = available.QuadPart;
    blockSize = 1;
    return 0;
}

DriveType DriveTypeOf(const std::string& mountPoint) {
    const std::wstring root = RootOf(mountPoint);
    if (root.empty()) return DriveType::Unknown;
    switch (::GetDriveTypeW(root.c_str())) {
    case DRIVE_REMOVABLE:
        return DriveType::Removable;
    case DRIVE_FIXED:
        return DriveType::Fixed;
    case DRIVE_REMOTE:
        return DriveType::Remote;
    case DRIVE_CDROM:
        return DriveType::Optical;
    case DRIVE_RAMDISK:
        return DriveType::RamDisk;
    default:
        return DriveType::Unknown;
    }
}

MountTable::MountTable(const std::string&) {}

bool MountTable::Valid() const {
    return true;
}

int MountTable::Read(std::string& text) {
    text = DriveLines();
    last_ = text;
    return 0;
}

TableWait MountTable::WaitForChange(const Waker& waker, std::chrono::milliseconds limit) {
    const ULONGLONG start = ::GetTickCount64();
    for (;;) {
        if (DriveLines() != last_) return TableWait::Changed;
        const ULONGLONG spent = ::GetTickCount64() - start;
        if (limit.count() >= 0 && spent >= static_cast<ULONGLONG>(limit.count()))
            return TableWait::TimedOut;
        DWORD step = 1000;
        if (limit.count() >= 0)
            step = static_cast<DWORD>(std::min<ULONGLONG>(step, limit.count() - spent));
        if (::WaitForSingleObject(waker.Native(), step) == WAIT_OBJECT_0) return TableWait::Woken;
    }
}

} // namespace ravelin::platform

// Ejecting as Windows documents it for removable media: the volume is opened, locked (no one
// else may open it), dismounted (its file system writes out and lets go), a program's hold on
// the medium is undone, and the drive ejects it. Closing the handle lets go of the lock.
namespace ravelin::platform {

namespace {

int VolumeControl(HANDLE volume, DWORD code, void* in, DWORD inSize) {
    DWORD returned = 0;
    if (::DeviceIoControl(volume, code, in, inSize, nullptr, 0, &returned, nullptr)) return 0;
    const DWORD error = ::GetLastError();
    // The lock fails with ERROR_ACCESS_DENIED while anything holds a file open there.
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? EBUSY
                                                                            : ErrnoOfWin32(error);
}

} // namespace

int EjectDrive(const std::string& mountPoint) {
    const std::wstring root = RootOf(mountPoint);
    if (root.empty()) return EINVAL;
    const std::wstring device = L"\\\\.\\" + root.substr(0, 2);
    const HANDLE volume =
        ::CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (volume == INVALID_HANDLE_VALUE) return ErrnoOfWin32(::GetLastError());
    PREVENT_MEDIA_REMOVAL allow{};
    allow.PreventMediaRemoval = FALSE;
    const int result = EjectInSteps(EjectCalls{
        [&] { return VolumeControl(volume, FSCTL_LOCK_VOLUME, nullptr, 0); },
        [&] { return VolumeControl(volume, FSCTL_DISMOUNT_VOLUME, nullptr, 0); },
        [&] { return VolumeControl(volume, IOCTL_STORAGE_MEDIA_REMOVAL, &allow, sizeof allow); },
        [&] { return VolumeControl(volume, IOCTL_STORAGE_EJECT_MEDIA, nullptr, 0); },
        [] { ::Sleep(500); },
    });
    ::CloseHandle(volume);
    return result;
}

} // namespace ravelin::platform
