// SPDX-License-Identifier: GPL-3.0-or-later
// The file layer's calls over Win32: held folders through folder_files' relative opens, paths
// through CreateFileW with backup semantics (folders open too) and reparse points left closed
// where a link is not to be followed. What Windows has no call for gives ENOSYS, and the
// caller's plain way runs: no unnamed files (a named temporary, renamed without replacing at
// commit, keeps the same guarantee), no kernel copy, no flush of a whole volume.
#include "core/platform/file_calls.h"
#include "core/platform/borrowed_handle.h"
#include "core/platform/folder_files.h"
#include "core/platform/windows/wide_names.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>
// <windows.h> first: the others build on its definitions.
#include <windows.h>

#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>

namespace ravelin::platform {

namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool IsNodeOpen(OpenAs how) {
    return how == OpenAs::Node || how == OpenAs::NodeNoFollow;
}

bool Follows(OpenAs how) {
    return how == OpenAs::ReadWaiting || how == OpenAs::Read || how == OpenAs::Node;
}

bool IsFolderOpen(OpenAs how) {
    return how == OpenAs::Folder || how == OpenAs::FolderNode || how == OpenAs::FolderNoFollow;
}

bool IsNewFile(OpenAs how) {
    return how == OpenAs::WriteNew || how == OpenAs::ReadWriteNew || how == OpenAs::ReadNew;
}

int OpenPath(const std::string& path, OpenAs how, FileHandle& opened) {
    std::string native = path;
    std::replace(native.begin(), native.end(), '/', '\\');
    std::wstring wide;
    if (!ToWide(native, wide)) return EINVAL;
    const DWORD access = IsFolderOpen(how)
                             ? FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES
                         : IsNewFile(how) ? GENERIC_READ | GENERIC_WRITE | DELETE
                                          : GENERIC_READ;
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS |
                        (Follows(how) || IsFolderOpen(how) ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE handle = CreateFileW(wide.c_str(), access, ShareAll, nullptr,
                                      IsNewFile(how) ? CREATE_NEW : OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return ErrnoOfWin32(GetLastError());
    opened = FileHandle(handle);
    FileFacts facts;
    if (const int error = FactsOf(opened, facts)) return error;
    if (facts.kind == NodeKind::Link && !Follows(how) && !IsNodeOpen(how)) {
        opened.Close();
        return ELOOP;
    }
    if (IsFolderOpen(how) && facts.kind != NodeKind::Folder) {
        opened.Close();
        return ENOTDIR;
    }
    return 0;
}

// A time in nanoseconds since 1970 as the seconds a struct stat holds.
time_t Seconds(std::int64_t nanoseconds) {
    return static_cast<time_t>(nanoseconds / 1000000000);
}

void TakeStat(const FileFacts& facts, bool readOnly, struct stat& info) {
    info = {};
    const unsigned bits = readOnly ? 0444 : 0666;
    info.st_mode =
        static_cast<unsigned short>(facts.kind == NodeKind::Link     ? S_IFLNK | 0777
                                    : facts.kind == NodeKind::Folder ? _S_IFDIR | 0111 | bits
                                                                     : _S_IFREG | bits);
    info.st_dev = static_cast<decltype(info.st_dev)>(facts.device);
    // The file's index does not fit here: identity on Windows is FileFacts', not this.
    info.st_ino = static_cast<decltype(info.st_ino)>(facts.index);
    info.st_size = static_cast<decltype(info.st_size)>(facts.size);
    info.st_mtime = Seconds(facts.modified);
    info.st_ctime = Seconds(facts.changed);
}

} // namespace

namespace {

// The user this process runs as, in `sid` (a TOKEN_USER's buffer).
bool CurrentUserSid(std::vector<unsigned char>& buffer) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD length = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &length);
    buffer.resize(length);
    const bool got =
        length > 0 && GetTokenInformation(token, TokenUser, buffer.data(), length, &length);
    CloseHandle(token);
    return got;
}

} // namespace

NativeHandle WorkingFolder() {
    return nullptr;
}

int OpenAt(NativeHandle folder, const std::string& name, OpenAs how, FileHandle& opened, unsigned) {
    if (how == OpenAs::Unnamed) return ENOSYS;
    if (folder == WorkingFolder() || name == ".") {
        if (folder == WorkingFolder()) return OpenPath(name, how, opened);
        // The held folder itself, opened anew for listing.
        const HANDLE again =
            ReOpenFile(folder, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES, ShareAll,
                       FILE_FLAG_BACKUP_SEMANTICS);
        if (again == INVALID_HANDLE_VALUE) return ErrnoOfWin32(GetLastError());
        opened = FileHandle(again);
        return 0;
    }
    const Borrowed held(folder);
    if (IsFolderOpen(how)) return OpenFolderIn(held, name, opened);
    if (IsNodeOpen(how)) return OpenNodeIn(held, name, opened);
    if (IsNewFile(how)) return CreateNewIn(held, name, opened);
    return OpenForReadingIn(held, name, opened);
}

int ReopenNode(const FileHandle& node, OpenAs, FileHandle& opened) {
    const HANDLE again = ReOpenFile(node.Native(), GENERIC_READ, ShareAll, 0);
    if (again == INVALID_HANDLE_VALUE) return ErrnoOfWin32(GetLastError());
    opened = FileHandle(again);
    return 0;
}

bool UnnamedFilesWork() {
    return false;
}

int StatOf(NativeHandle file, struct stat& info) {
    FileFacts facts;
    if (const int error = FactsOf(Borrowed(file), facts)) return error;
    BY_HANDLE_FILE_INFORMATION basic{};
    const bool readOnly = GetFileInformationByHandle(file, &basic) &&
                          (basic.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
    TakeStat(facts, readOnly, info);
    return 0;
}

int FactsOfHandle(NativeHandle file, FileFacts& facts) {
    return FactsOf(Borrowed(file), facts);
}

int StatAt(NativeHandle folder, const std::string& name, bool follow, struct stat& info) {
    // A link is told as a link either way: a held folder's names are never followed here.
    FileHandle opened;
    if (const int error =
            OpenAt(folder, name, follow ? OpenAs::Node : OpenAs::NodeNoFollow, opened))
        return error;
    return StatOf(opened.Native(), info);
}

int CanEnter(const std::string& path) {
    FileHandle folder;
    return OpenFolder(path, folder);
}

struct timespec ModifiedOf(const struct stat& info) {
    return {info.st_mtime, 0};
}

struct timespec ChangedOf(const struct stat& info) {
    return {info.st_ctime, 0};
}

int ChangeMode(NativeHandle file, unsigned mode) {
    // Windows keeps one permission bit of its own: read-only, where the owner may not write.
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
        return ErrnoOfWin32(GetLastError());
    basic.FileAttributes = (mode & 0200) ? basic.FileAttributes & ~FILE_ATTRIBUTE_READONLY
                                         : basic.FileAttributes | FILE_ATTRIBUTE_READONLY;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof basic)
               ? 0
               : ErrnoOfWin32(GetLastError());
}

int ChangeModeOfNode(const FileHandle& node, unsigned mode) {
    const HANDLE writable = ReOpenFile(node.Native(), FILE_WRITE_ATTRIBUTES | FILE_READ_ATTRIBUTES,
                                       ShareAll, FILE_FLAG_OPEN_REPARSE_POINT);
    if (writable == INVALID_HANDLE_VALUE) return ErrnoOfWin32(GetLastError());
    const FileHandle held(writable);
    return ChangeMode(held.Native(), mode);
}

unsigned CreationMask() {
    return 022;
}

int MakeFolderAt(NativeHandle folder, const std::string& name, unsigned) {
    if (folder != WorkingFolder()) return MakeFolderIn(Borrowed(folder), name);
    std::string native = name;
    std::replace(native.begin(), native.end(), '/', '\\');
    std::wstring wide;
    if (!ToWide(native, wide)) return EINVAL;
    return CreateDirectoryW(wide.c_str(), nullptr) ? 0 : ErrnoOfWin32(GetLastError());
}

int RemoveAt(NativeHandle folder, const std::string& name) {
    return RemoveIn(Borrowed(folder), name);
}

int RemoveHeldAt(NativeHandle folder, const std::string& name, const FileHandle& file) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    if (SetFileInformationByHandle(file.Native(), FileDispositionInfo, &disposition,
                                   sizeof disposition))
        return 0;
    // Held without the right to delete (opened as another job left it): by its name.
    return RemoveAt(folder, name);
}

int RenameAt(NativeHandle folder, const std::string& from, const std::string& to, bool replace) {
    return replace ? RenameReplacingIn(Borrowed(folder), from, to)
                   : RenameWithoutReplacingIn(Borrowed(folder), from, to);
}

int LinkAt(NativeHandle, const std::string&, const std::string&) {
    return ENOSYS;
}

int LinkHandleAt(const FileHandle&, NativeHandle, const std::string&) {
    return ENOSYS;
}

int ListNamesAt(NativeHandle folder, std::vector<std::string>& names, std::size_t limit) {
    // Read through a handle of its own, so that two listings never share a position.
    FileHandle own;
    if (const int error = OpenAt(folder, ".", OpenAs::Folder, own)) return error;
    return ListNames(own, names, limit);
}

int WriteFullyAt(NativeHandle file, const void* buffer, std::size_t count, std::uint64_t offset,
                 std::size_t& done) {
    return WriteAt(Borrowed(file), buffer, count, offset, done);
}

int FlushHandle(NativeHandle file) {
    FileFacts facts;
    if (FactsOf(Borrowed(file), facts) == 0 && facts.kind == NodeKind::Folder)
        return 0; // a folder's names are the file system's own to make durable
    return FlushFile(Borrowed(file));
}

int FlushFileSystem(NativeHandle) {
    // Flushing a volume takes an administrator; each file's own flush stands for it.
    return 0;
}

int FlushAsGroupMember(NativeHandle file) {
    return FlushHandle(file);
}

int StartWriteBack(NativeHandle) {
    return ENOSYS;
}

int TryLock(NativeHandle file, bool exclusive) {
    OVERLAPPED whole{};
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(file, flags, 0, MAXDWORD, MAXDWORD, &whole)) return 0;
    const DWORD error = GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? EWOULDBLOCK
                                                                      : ErrnoOfWin32(error);
}

std::string LockHolderOf(std::uint64_t, std::uint64_t) {
    // Windows names no lock's holder: LockHolderOfFile asks the lock file's owner instead.
    return {};
}

namespace {

bool IsCurrentUser(PSID sid) {
    std::vector<unsigned char> user;
    return CurrentUserSid(user) &&
           EqualSid(sid, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
}

// "DOMAIN\user" for a SID, or its S-1-... text where no account has it.
std::string AccountName(PSID sid) {
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameLength = 256;
    DWORD domainLength = 256;
    SID_NAME_USE use{};
    std::string text;
    if (LookupAccountSidW(nullptr, sid, name, &nameLength, domain, &domainLength, &use) &&
        FromWide(name, nameLength, text))
        return text;
    wchar_t* printed = nullptr;
    if (ConvertSidToStringSidW(sid, &printed)) {
        FromWide(printed, wcslen(printed), text);
        LocalFree(printed);
    }
    return text;
}

} // namespace

std::string LockHolderOfFile(NativeHandle file) {
    const HANDLE readable = ReOpenFile(file, READ_CONTROL, ShareAll, 0);
    if (readable == INVALID_HANDLE_VALUE) return {};
    const FileHandle held(readable);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(held.Native(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return {};
    const std::string holder = !owner || IsCurrentUser(owner) ? std::string() : AccountName(owner);
    LocalFree(descriptor);
    return holder;
}

bool StatePlaceOf(StatePlace& place) {
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    std::string root;
    // Only an absolute path counts: a drive's letter and its separator.
    if (!local || !FromWide(local, wcslen(local), root) || root.size() < 3 || root[1] != ':')
        return false;
    place = {root, "", "Ravelin"};
    return true;
}

int CheckOwnFolder(NativeHandle folder) {
    const HANDLE readable = ReOpenFile(folder, READ_CONTROL, ShareAll, FILE_FLAG_BACKUP_SEMANTICS);
    if (readable == INVALID_HANDLE_VALUE) return ErrnoOfWin32(GetLastError());
    const FileHandle held(readable);
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD got = GetSecurityInfo(held.Native(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                      &owner, nullptr, nullptr, nullptr, &descriptor);
    if (got != ERROR_SUCCESS) return ErrnoOfWin32(got);
    std::vector<unsigned char> user;
    const bool own = CurrentUserSid(user) && owner &&
                     EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
    LocalFree(descriptor);
    return own ? 0 : EPERM;
}

std::string SystemErrorText(int error) {
    char buffer[256];
    if (strerror_s(buffer, sizeof buffer, error) != 0) return "error " + std::to_string(error);
    return buffer;
}

unsigned CurrentUser() {
    return 0;
}

std::string UserName(unsigned user) {
    return "uid " + std::to_string(user);
}

bool RandomBytes(void* buffer, std::size_t count) {
    return BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), static_cast<ULONG>(count),
                           BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0;
}

void OpenMissingStandardStreams() {
    // A Windows process's missing standard handles are null already: nothing gets their place.
}

} // namespace ravelin::platform
