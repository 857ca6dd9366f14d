// SPDX-License-Identifier: GPL-3.0-or-later
// The held-folder calls over the NT and Win32 calls that keep POSIX's guarantees: files are
// opened relative to the folder's handle (NtCreateFile's RootDirectory), created with
// FILE_CREATE (fails on any name there, a link included), never through a reparse point
// (FILE_OPEN_REPARSE_POINT), renamed without replacing (ReplaceIfExists false). MinGW's
// POSIX shims are not used: they open in text mode and give every file the index 0.
#include "core/platform/folder_files.h"
#include "core/platform/windows/wide_names.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>
// <windows.h> first: the others build on its definitions.
#include <windows.h>

#include <sddl.h>
#include <winternl.h>

namespace ravelin::platform {

namespace {

// Works on the entries of a folder the caller holds open. The calls that take one name describe
// the open they need in an OpenRequest and pass it to OpenRelative, which checks the name and
// resolves it against the folder's handle, so a later rename of the folder's path cannot redirect
// them. OpenFolder is the exception: it takes a whole path and yields the handle the others start
// from. Reading, writing, listing and facts then work on the opened handle itself. Results come
// back as errno values, with 0 for success.
constexpr ULONG ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Separators would let a name reach outside the held folder, and a colon would name a drive or an
// NTFS stream: "a.txt" passes, while "a/b", "a:b", ".." and the empty name do not.
bool IsOneName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of("/\\:") == std::string::npos;
}

// The defaults open an existing entry of either kind, file or folder, and share it fully. A null
// security descriptor lets a new entry take the permissions it inherits from its folder.
struct OpenRequest {
    ACCESS_MASK access = 0;
    ULONG share = ShareAll;
    ULONG disposition = FILE_OPEN;
    ULONG options = 0;
    PSECURITY_DESCRIPTOR security = nullptr;
};

// The one way to an entry by name. A link is opened as itself and reported as success, so callers
// that must not accept one pass the result to RefuseLink.
int OpenRelative(const FileHandle& folder, const std::string& name, const OpenRequest& request,
                 FileHandle& opened) {
    if (!IsOneName(name)) return EINVAL;
    std::wstring wide;
    if (!ToWide(name, wide)) return EINVAL;
    // UNICODE_STRING counts bytes in 16 bits: 32767 characters make 65534 bytes, which still fits,
    // while one more would wrap the length to 0.
    if (wide.size() > 32767) return ENAMETOOLONG;
    UNICODE_STRING object{};
    // Points into wide without copying, so wide has to live until NtCreateFile returns. The length
    // is in bytes and needs no closing null.
    object.Buffer = wide.data();
    object.Length = static_cast<USHORT>(wide.size() * sizeof(wchar_t));
    object.MaximumLength = object.Length;
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &object, OBJ_CASE_INSENSITIVE, folder.Native(),
                               request.security);
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    // SYNCHRONIZE is added to each request because FILE_SYNCHRONOUS_IO_NONALERT requires it;
    // without it the open is rejected. Synchronous mode lets the later reads and writes finish
    // before they return.
    const NTSTATUS status = NtCreateFile(
        &handle, request.access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
        request.share, request.disposition,
        request.options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    // Failures are the negative NTSTATUS values; zero and positive ones are success or
    // information.
    if (status < 0) return ErrnoOfStatus(status);
    opened = FileHandle(handle);
    return 0;
}

// What FILE_OPEN_REPARSE_POINT opened may be a link itself, which is refused as POSIX's
// O_NOFOLLOW refuses one.
int RefuseLink(FileHandle& opened) {
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(opened.Native(), FileBasicInfo, &basic, sizeof basic))
        return ErrnoOfWin32(GetLastError());
    // Every reparse point counts, junctions included, not just symbolic links. The handle is
    // closed first so that the caller is not left holding the link.
    if (basic.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        opened.Close();
        return ELOOP;
    }
    return 0;
}

// The user this process runs as, as S-1-... text; "OW" where it cannot be had.
std::wstring CurrentUserSidText() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"OW";
    DWORD length = 0;
    // Called with no buffer, this fails but sets length to the size needed; a length still 0 skips
    // the second call and leaves the text at OW.
    GetTokenInformation(token, TokenUser, nullptr, 0, &length);
    std::vector<unsigned char> buffer(length);
    std::wstring text = L"OW";
    wchar_t* printed = nullptr;
    if (length > 0 && GetTokenInformation(token, TokenUser, buffer.data(), length, &length) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &printed)) {
        // Copied before LocalFree, since the printed text belongs to the system's allocation.
        text = printed;
        LocalFree(printed);
    }
    CloseHandle(token);
    return text;
}

// 100 ns ticks since 1601, as nanoseconds since 1970.
std::int64_t Nanoseconds(std::int64_t ticks) {
    // One second past 1970 is tick 116444736010000000: the difference of 10000000 ticks times 100
    // gives 1000000000 ns. Times before 1970 come out negative.
    return (ticks - 116444736000000000LL) * 100;
}

std::int64_t Ticks(const FILETIME& time) {
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 1 and low 2 give 4294967298.
    return static_cast<std::int64_t>(std::uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime);
}

} // namespace

// Unlike OpenFolderIn, this follows links, in the last part of the path too, because it opens
// without FILE_FLAG_OPEN_REPARSE_POINT. Backup semantics are what let CreateFileW open a folder at
// all.
int OpenFolder(const std::string& path, FileHandle& folder) {
    std::string native = path;
    std::replace(native.begin(), native.end(), '/', '\\');
    std::wstring wide;
    if (!ToWide(native, wide)) return EINVAL;
    const HANDLE handle =
        CreateFileW(wide.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                    ShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return ErrnoOfWin32(GetLastError());
    folder = FileHandle(handle);
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        return ErrnoOfWin32(GetLastError());
    // CreateFileW opens a plain file with these flags just as readily, so the kind has to be
    // checked afterwards.
    if (!(basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        folder.Close();
        return ENOTDIR;
    }
    return 0;
}

int OpenFolderIn(const FileHandle& folder, const std::string& name, FileHandle& opened) {
    OpenRequest request;
    request.access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
    request.options = FILE_DIRECTORY_FILE;
    if (const int error = OpenRelative(folder, name, request, opened)) return error;
    return RefuseLink(opened);
}

int OpenForReadingIn(const FileHandle& folder, const std::string& name, FileHandle& opened) {
    OpenRequest request;
    request.access = FILE_GENERIC_READ;
    request.options = FILE_NON_DIRECTORY_FILE;
    if (const int error = OpenRelative(folder, name, request, opened)) return error;
    return RefuseLink(opened);
}

// Fails if the name is taken, so a file that comes back is new. DELETE is asked for along with
// reading and writing, so that the same handle can later mark the file for removal.
int CreateNewIn(const FileHandle& folder, const std::string& name, FileHandle& created) {
    // Its owner alone may open it until the job makes it what it is to be: the user's own SID
    // named, where Owner Rights (OW) is not honoured everywhere (Wine grants it nothing, and
    // the file could not even be removed).
    PSECURITY_DESCRIPTOR owner = nullptr;
    // P keeps the folder's inheritable entries out, leaving the single entry that grants FA, full
    // file access, to this user.
    const std::wstring sddl = L"D:P(A;;FA;;;" + CurrentUserSidText() + L")";
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &owner,
                                                              nullptr))
        return ErrnoOfWin32(GetLastError());
    OpenRequest request;
    request.access = FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE;
    request.disposition = FILE_CREATE;
    request.options = FILE_NON_DIRECTORY_FILE;
    request.security = owner;
    const int error = OpenRelative(folder, name, request, created);
    // The descriptor is needed only while the file is being created, and is freed whether or not
    // that worked.
    LocalFree(owner);
    return error;
}

// Takes files, folders and links alike, with rights enough for attributes and the security
// descriptor but not for content.
int OpenNodeIn(const FileHandle& folder, const std::string& name, FileHandle& opened) {
    OpenRequest request;
    request.access = FILE_READ_ATTRIBUTES | READ_CONTROL;
    return OpenRelative(folder, name, request, opened);
}

// An existing name of any kind is an error, and the new folder inherits its permissions from the
// held one.
int MakeFolderIn(const FileHandle& folder, const std::string& name) {
    OpenRequest request;
    request.access = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;
    request.disposition = FILE_CREATE;
    request.options = FILE_DIRECTORY_FILE;
    FileHandle made;
    return OpenRelative(folder, name, request, made);
}

int FactsOf(const FileHandle& file, FileFacts& facts) {
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    // Two queries are needed because the first structure has no change time; facts stays untouched
    // unless both succeed.
    if (!GetFileInformationByHandle(file.Native(), &info) ||
        !GetFileInformationByHandleEx(file.Native(), FileBasicInfo, &basic, sizeof basic))
        return ErrnoOfWin32(GetLastError());
    // The reparse bit is tested first: a junction or a link to a folder carries the directory bit
    // too and would otherwise pass for a plain folder.
    facts.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? NodeKind::Link
                 : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)   ? NodeKind::Folder
                                                                        : NodeKind::Regular;
    facts.device = info.dwVolumeSerialNumber;
    facts.index = std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    facts.size = std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
    facts.modified = Nanoseconds(Ticks(info.ftLastWriteTime));
    facts.changed = Nanoseconds(basic.ChangeTime.QuadPart);
    return 0;
}

// A link yields its own facts, not its target's, since the entry is opened without following it.
int FactsIn(const FileHandle& folder, const std::string& name, FileFacts& facts) {
    OpenRequest request;
    request.access = FILE_READ_ATTRIBUTES;
    FileHandle entry;
    if (const int error = OpenRelative(folder, name, request, entry)) return error;
    return FactsOf(entry, facts);
}

namespace {

int RenameIn(const FileHandle& folder, const std::string& from, const std::string& to,
             bool replace) {
    std::wstring wide;
    // OpenRelative checks only the old name, so the new one is checked here, before anything is
    // opened.
    if (!IsOneName(to) || !ToWide(to, wide)) return EINVAL;
    OpenRequest request;
    // Renaming goes through a handle to the entry itself and needs the DELETE right on it. A link
    // is renamed, not its target.
    request.access = DELETE;
    FileHandle file;
    if (const int error = OpenRelative(folder, from, request, file)) return error;
    // The name follows the header in the same buffer: "ab.txt" adds 12 bytes. FileNameLength
    // counts those bytes without a closing null.
    const std::size_t bytes = sizeof(FILE_RENAME_INFO) + wide.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(bytes, 0);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = replace ? TRUE : FALSE;
    // Makes the new name relative to the held folder, so the entry stays in that folder.
    rename->RootDirectory = folder.Native();
    rename->FileNameLength = static_cast<DWORD>(wide.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, wide.data(), rename->FileNameLength);
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = NtSetInformationFile(file.Native(), &io, rename,
                                                 static_cast<ULONG>(bytes), FileRenameInformation);
    return ErrnoOfStatus(status);
}

} // namespace

int RenameWithoutReplacingIn(const FileHandle& folder, const std::string& from,
                             const std::string& to) {
    return RenameIn(folder, from, to, false);
}

int RenameReplacingIn(const FileHandle& folder, const std::string& from, const std::string& to) {
    return RenameIn(folder, from, to, true);
}

// Folders are refused by FILE_NON_DIRECTORY_FILE, and a link is removed without touching its
// target.
int RemoveIn(const FileHandle& folder, const std::string& name) {
    OpenRequest request;
    request.access = DELETE;
    request.options = FILE_NON_DIRECTORY_FILE;
    FileHandle file;
    if (const int error = OpenRelative(folder, name, request, file)) return error;
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (!SetFileInformationByHandle(file.Native(), FileDispositionInfo, &disposition,
                                    sizeof disposition))
        return ErrnoOfWin32(GetLastError());
    // The disposition only marks the file; the name goes when the last handle to it closes, so the
    // result of closing is part of the answer.
    return file.Close();
}

int ListNames(const FileHandle& folder, std::vector<std::string>& names, std::size_t limit) {
    names.clear();
    // Kept off the stack for its size and separate for each thread; the entries hold 64-bit
    // fields, hence the alignment.
    alignas(8) static thread_local unsigned char buffer[64 * 1024];
    // The first call restarts the scan and later ones continue it. The position belongs to the
    // handle, so two listings must not run on one handle at once.
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(folder.Native(), kind, buffer, sizeof buffer)) {
        kind = FileIdBothDirectoryInfo;
        for (std::size_t at = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + at);
            std::string name;
            if (!FromWide(entry->FileName, entry->FileNameLength / sizeof(wchar_t), name))
                return EILSEQ;
            if (name != "." && name != "..") {
                // Checked before adding, so exactly limit names succeed and one more gives E2BIG,
                // with the names read so far left in the list.
                if (names.size() == limit) return E2BIG;
                names.push_back(std::move(name));
            }
            if (entry->NextEntryOffset == 0) break;
            // Offsets count from the current entry, not from the start of the buffer, and 0 marks
            // the last entry of this batch.
            at += entry->NextEntryOffset;
        }
    }
    // The loop ends only when a query fails, and running out of names is the failure that means
    // success.
    const DWORD error = GetLastError();
    return error == ERROR_NO_MORE_FILES ? 0 : ErrnoOfWin32(error);
}

int FlushFile(const FileHandle& file) {
    return FlushFileBuffers(file.Native()) ? 0 : ErrnoOfWin32(GetLastError());
}

int FlushFolder(const FileHandle&) {
    // NTFS and exFAT journal or write their folders' names themselves, and FlushFileBuffers
    // takes a folder only opened for writing, which a read-only set's folder is not.
    return 0;
}

int FreeSpace(const FileHandle& folder, std::uint64_t& bytes) {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = GetFinalPathNameByHandleW(folder.Native(), path, MAX_PATH * 4,
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // On success length excludes the closing null; when the buffer is too small it is the size
    // needed, so a value at or above the capacity means no usable path.
    if (length == 0 || length >= MAX_PATH * 4) return ErrnoOfWin32(GetLastError());
    ULARGE_INTEGER available{};
    // The first figure is what this user may still use, which a quota can make smaller than the
    // volume's free space.
    if (!GetDiskFreeSpaceExW(path, &available, nullptr, nullptr))
        return ErrnoOfWin32(GetLastError());
    bytes = available.QuadPart;
    return 0;
}

// Reaching the end of the file is not an error: the call returns 0 with done below count, so
// callers must compare the two.
int ReadAt(const FileHandle& file, void* buffer, std::size_t count, std::uint64_t offset,
           std::size_t& done) {
    done = 0;
    while (done < count) {
        // ReadFile counts in 32 bits, so each request is capped at 1 GiB; 3 GiB takes at least
        // three rounds.
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
        OVERLAPPED at{};
        // The 64-bit position is split in two: 5 GiB, or 5368709120, becomes high 1 and low
        // 1073741824.
        at.Offset = static_cast<DWORD>(offset + done);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        DWORD got = 0;
        if (!ReadFile(file.Native(), static_cast<char*>(buffer) + done, ask, &got, &at)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF) break;
            return ErrnoOfWin32(error);
        }
        if (got == 0) break;
        done += got;
    }
    return 0;
}

int WriteAt(const FileHandle& file, const void* buffer, std::size_t count, std::uint64_t offset,
            std::size_t& done) {
    done = 0;
    while (done < count) {
        const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset + done);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        DWORD put = 0;
        if (!WriteFile(file.Native(), static_cast<const char*>(buffer) + done, ask, &put, &at))
            return ErrnoOfWin32(GetLastError());
        // A write that succeeds with no bytes would repeat forever, so it is reported as an error;
        // done still tells how much was written before it.
        if (put == 0) return EIO;
        done += put;
    }
    return 0;
}

} // namespace ravelin::platform
