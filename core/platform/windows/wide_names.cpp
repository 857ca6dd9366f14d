// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/windows/wide_names.h"

#include <cerrno>
#include <windows.h>
#include <winternl.h>

namespace ravelin::platform {

// Converts text between UTF-8 and UTF-16 and folds Win32 error codes and NT statuses into errno
// values. Both conversions call the system twice, first without a buffer to learn the length and
// then to fill a string of that size, and their strict flags make malformed input fail instead of
// yielding replacement characters. An NT status is first turned into its Win32 code, so one table
// serves both.
bool ToWide(const std::string& text, std::wstring& wide) {
    wide.clear();
    // Empty text is answered here because the system call fails on a zero length, which would look
    // like malformed input.
    if (text.empty()) return true;
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    if (length <= 0) return false;
    wide.resize(static_cast<std::size_t>(length));
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                               static_cast<int>(text.size()), wide.data(), length) == length;
}

bool FromWide(const wchar_t* wide, std::size_t length, std::string& text) {
    text.clear();
    if (length == 0) return true;
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide,
                                         static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (size <= 0) return false;
    // The length was passed explicitly, so the size counts no terminating null: the single unit
    // U+00E9 gives 2.
    text.resize(static_cast<std::size_t>(size));
    return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, static_cast<int>(length),
                               text.data(), size, nullptr, nullptr) == size;
}

int ErrnoOfWin32(unsigned long error) {
    switch (error) {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
        return ENODEV;
    case ERROR_CANT_RESOLVE_FILENAME:
        return ELOOP;
    case ERROR_OPERATION_ABORTED:
        return ECANCELED;
    // A code outside the table must still come out as a failure, not as 0.
    default:
        return EIO;
    }
}

int ErrnoOfStatus(long status) {
    // Success and informational statuses have the top bit clear, so as a signed value they are not
    // negative.
    if (status >= 0) return 0;
    return ErrnoOfWin32(RtlNtStatusToDosError(static_cast<NTSTATUS>(status)));
}

} // namespace ravelin::platform
