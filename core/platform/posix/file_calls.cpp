// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/file_calls.h"
#include "core/platform/accounts.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace ravelin::platform {

namespace {

// Wraps the Linux file calls so that most failures come back as errno values and opened
// descriptors as FileHandle objects. Names are resolved against a folder descriptor, or against
// the working folder through AT_FDCWD, and FlagsOf turns the wanted kind of open into flags. Held
// inodes are reached again through their entries in /proc/self/fd, which ReopenNode,
// ChangeModeOfNode and LinkHandleAt share. Lock holders and the creation mask are also read from
// /proc.
int Opened(int fd, FileHandle& opened) {
    if (fd < 0) return errno;
    opened = FileHandle(fd);
    return 0;
}

// O_CREAT with O_EXCL fails with EEXIST if the name is there in any form, a dangling link
// included.
constexpr int NewFileFlags = O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

int FlagsOf(OpenAs how) {
    // Non-blocking, so that a pipe put at the name cannot hold the open until a writer comes;
    // Linux ignores the flag for reads of regular files.
    constexpr int ReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    switch (how) {
    // The one read kind for plain files without O_NONBLOCK: opening a FIFO this way waits for a
    // writer.
    case OpenAs::ReadWaiting:
        return O_RDONLY | O_CLOEXEC;
    case OpenAs::Read:
        return ReadFlags;
    case OpenAs::ReadNoFollow:
        return ReadFlags | O_NOFOLLOW;
    case OpenAs::Node:
        // O_PATH gives a descriptor that names the inode but cannot be read or written; ReopenNode
        // turns it into one that can.
        return O_PATH | O_CLOEXEC;
    case OpenAs::NodeNoFollow:
        return O_PATH | O_NOFOLLOW | O_CLOEXEC;
    case OpenAs::FolderNode:
        return O_PATH | O_DIRECTORY | O_CLOEXEC;
    case OpenAs::Folder:
        return O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    case OpenAs::FolderNoFollow:
        return O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    case OpenAs::WriteNew:
        return O_WRONLY | NewFileFlags;
    case OpenAs::ReadWriteNew:
        return O_RDWR | NewFileFlags;
    case OpenAs::ReadNew:
        return O_RDONLY | O_NONBLOCK | NewFileFlags;
    case OpenAs::Unnamed:
        return O_TMPFILE | O_RDWR | O_CLOEXEC;
    }
    return O_RDONLY | O_CLOEXEC;
}

std::string ByDescriptor(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

} // namespace

NativeHandle WorkingFolder() {
    return AT_FDCWD;
}

int OpenAt(NativeHandle folder, const std::string& name, OpenAs how, FileHandle& opened,
           unsigned mode) {
    // O_TMPFILE takes the folder to make the file in, not a name, so `name` is ignored for this
    // kind.
    const char* at = how == OpenAs::Unnamed ? "." : name.c_str();
    return Opened(::openat(folder, at, FlagsOf(how), static_cast<mode_t>(mode)), opened);
}

// The /proc entry is itself a link, so a kind that carries O_NOFOLLOW fails here with ELOOP.
int ReopenNode(const FileHandle& node, OpenAs how, FileHandle& opened) {
    // The descriptor's entry in /proc opens the very inode held, not whatever the name
    // it was reached by names by now.
    return Opened(::open(ByDescriptor(node.Native()).c_str(), FlagsOf(how)), opened);
}

// Checks that /proc/self/fd can be searched, as the fallback in LinkHandleAt names an unnamed file
// through it.
bool UnnamedFilesWork() {
    return ::access("/proc/self/fd", X_OK) == 0;
}

int StatOf(NativeHandle file, struct stat& info) {
    return ::fstat(file, &info) == 0 ? 0 : errno;
}

int FactsOfHandle(NativeHandle file, FileFacts& facts) {
    FileHandle held(file);
    const int error = FactsOf(held, facts);
    // The handle was only borrowed to call FactsOf; releasing it keeps `held` from closing the
    // caller's descriptor.
    held.Release();
    return error;
}

int StatAt(NativeHandle folder, const std::string& name, bool follow, struct stat& info) {
    return ::fstatat(folder, name.c_str(), &info, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 ? 0
                                                                                         : errno;
}

int CanEnter(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return errno;
    if (!S_ISDIR(info.st_mode)) return ENOTDIR;
    // For a folder X_OK means search permission, which entering needs; access judges it by the
    // real user id.
    return ::access(path.c_str(), X_OK) == 0 ? 0 : errno;
}

struct timespec ModifiedOf(const struct stat& info) {
    return info.st_mtim;
}

struct timespec ChangedOf(const struct stat& info) {
    return info.st_ctim;
}

int ChangeMode(NativeHandle file, unsigned mode) {
    return ::fchmod(file, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

int ChangeModeOfNode(const FileHandle& node, unsigned mode) {
    // An O_PATH descriptor takes no fchmod; its entry in /proc does, for the inode it holds.
    return ::chmod(ByDescriptor(node.Native()).c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

unsigned CreationMask() {
    unsigned mask = 077;
    bool known = false;
    // Read from /proc where it can be, as umask(2) can only be read by setting it, which
    // another thread's create could see.
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (!known && std::fgets(line, sizeof line, status))
            known = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
    }
    if (!known) {
        // While the mask is swapped, a file created by another thread gets too few permissions
        // rather than too many.
        const mode_t old = ::umask(077);
        ::umask(old);
        mask = old;
    }
    return mask;
}

int MakeFolderAt(NativeHandle folder, const std::string& name, unsigned mode) {
    return ::mkdirat(folder, name.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
}

int RemoveAt(NativeHandle folder, const std::string& name) {
    return ::unlinkat(folder, name.c_str(), 0) == 0 ? 0 : errno;
}

int RemoveHeldAt(NativeHandle folder, const std::string& name, const FileHandle&) {
    return RemoveAt(folder, name);
}

int RenameAt(NativeHandle folder, const std::string& from, const std::string& to, bool replace) {
    // RENAME_NOREPLACE makes the check and the rename one step, so a name that appears in between
    // is not overwritten: the call fails with EEXIST.
    const int done = replace
                         ? ::renameat(folder, from.c_str(), folder, to.c_str())
                         : ::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE);
    return done == 0 ? 0 : errno;
}

int LinkAt(NativeHandle folder, const std::string& from, const std::string& to) {
    // Without AT_SYMLINK_FOLLOW a symbolic link at `from` is linked itself, not its target.
    return ::linkat(folder, from.c_str(), folder, to.c_str(), 0) == 0 ? 0 : errno;
}

int LinkHandleAt(const FileHandle& file, NativeHandle folder, const std::string& name) {
    // AT_EMPTY_PATH needs a privilege; the descriptor's entry in /proc needs none.
    if (::linkat(file.Native(), "", folder, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    // A taken name would fail the second way too, so only other errors go on to it.
    if (errno == EEXIST) return EEXIST;
    // AT_SYMLINK_FOLLOW is needed to get from the /proc link to the inode; without it the link
    // itself would be the source.
    return ::linkat(AT_FDCWD, ByDescriptor(file.Native()).c_str(), folder, name.c_str(),
                    AT_SYMLINK_FOLLOW) == 0
               ? 0
               : errno;
}

int ListNamesAt(NativeHandle folder, std::vector<std::string>& names, std::size_t limit) {
    // A new open of "." rather than dup(2): a duplicate shares the held descriptor's offset,
    // and an O_PATH one cannot be read at all.
    const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) return errno;
    // Once fdopendir succeeds the stream owns the descriptor and closedir closes both. On failure
    // the descriptor is still ours, and the null pointer runs no deleter.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(own), ::closedir);
    if (!dir) {
        const int error = errno;
        ::close(own);
        return error;
    }
    names.clear();
    for (;;) {
        // readdir returns null both at the end and on error; only an errno cleared before the call
        // tells them apart, and at the end it gives the 0 returned.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) return errno;
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Exactly `limit` names are allowed. With a limit of 2 and three entries, two are stored
        // and the third gives E2BIG.
        if (names.size() >= limit) return E2BIG;
        names.push_back(name);
    }
}

namespace {

// The loop of a write: `put` stores what it can of the rest at `done`.
template <typename Put> int WriteLoop(std::size_t count, std::size_t& done, Put put) {
    done = 0;
    while (done < count) {
        const ssize_t n = put(done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC; // no progress and no error: a full device
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

} // namespace

int WriteFullyAt(NativeHandle file, const void* buffer, std::size_t count, std::uint64_t offset,
                 std::size_t& done) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    return WriteLoop(count, done, [&](std::size_t at) {
        // Both the buffer and the file position advance by `at`, so a retry after a short write
        // continues where it ended.
        return ::pwrite(file, bytes + at, count - at, static_cast<off_t>(offset + at));
    });
}

int FlushHandle(NativeHandle file) {
    return ::fsync(file) == 0 ? 0 : errno;
}

int FlushFileSystem(NativeHandle folder) {
    return ::syncfs(folder) == 0 ? 0 : errno;
}

int FlushAsGroupMember(NativeHandle) {
    return 0;
}

int StartWriteBack(NativeHandle file) {
    // An offset and length of 0 cover the whole file. This starts the writing of dirty pages
    // without promising they are stored; FlushHandle is the call that waits for that.
    return ::sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE) == 0 ? 0 : errno;
}

int TryLock(NativeHandle file, bool exclusive) {
    // LOCK_NB turns waiting into EWOULDBLOCK. The lock belongs to the open file description, so
    // closing its last descriptor frees it.
    return ::flock(file, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0 ? 0 : errno;
}

// Gives a name only when another user holds the lock; an empty string covers both no holder found
// and a holder with our own user id.
std::string LockHolderOf(std::uint64_t device, std::uint64_t index) {
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters' lines have "->" second.
    std::ifstream locks("/proc/locks");
    char wanted[64];
    const auto dev = static_cast<dev_t>(device);
    // Builds the key as the table prints it: major 8, minor 1 and inode 5678 give "08:01:5678".
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(dev), minor(dev),
                  static_cast<unsigned long long>(index));
    for (std::string line; std::getline(locks, line);) {
        std::istringstream in(line);
        std::string number, kind, advisory, mode, at;
        long pid = 0;
        if (!(in >> number >> kind) || kind == "->" || !(in >> advisory >> mode >> pid >> at) ||
            at != wanted || pid <= 0 || pid == static_cast<long>(::getpid()))
            continue;
        struct stat process {};
        // A process that has ended since the table was read has no folder in /proc, so the search
        // goes on.
        if (::stat(("/proc/" + std::to_string(pid)).c_str(), &process) != 0) continue;
        if (process.st_uid == ::geteuid()) return {};
        return UserName(process.st_uid);
    }
    return {};
}

bool StatePlaceOf(StatePlace& place) {
    // Only an absolute path counts, as the base directory rules say of every such variable.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
        place = {state, "", "ravelin"};
        return true;
    }
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        place = {home, ".local/state", "ravelin"};
        return true;
    }
    return false;
}

int CheckOwnFolder(NativeHandle folder) {
    struct stat info {};
    if (::fstat(folder, &info) != 0) return errno;
    // 022 is the write bit of group and others. Mode 0755 leaves 0 and passes; 0775 leaves 020 and
    // gives EPERM.
    return info.st_uid == ::geteuid() && (info.st_mode & 022) == 0 ? 0 : EPERM;
}

std::string SystemErrorText(int error) {
    char buffer[256];
    // This is the GNU form, which returns the text and may leave `buffer` unused, so the returned
    // pointer is what counts.
    return ::strerror_r(error, buffer, sizeof buffer);
}

std::string LockHolderOfFile(NativeHandle file) {
    struct stat info {};
    if (::fstat(file, &info) != 0) return {};
    return LockHolderOf(static_cast<std::uint64_t>(info.st_dev),
                        static_cast<std::uint64_t>(info.st_ino));
}

unsigned CurrentUser() {
    return ::geteuid();
}

std::string UserName(unsigned user) {
    std::string name;
    if (AccountName(user, name)) return name;
    return "uid " + std::to_string(user);
}

bool RandomBytes(void* buffer, std::size_t count) {
    // A short count is a failure as well, so true means the whole buffer was filled.
    return ::getrandom(buffer, count, 0) == static_cast<ssize_t>(count);
}

// Run this before other files are opened: a file that landed on number 1 or 2 would receive
// whatever is printed there.
void OpenMissingStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is this one, as every lower one is open by now.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // A higher number means the slot was taken after the check, so the stream is moved into
        // place and the spare closed.
        if (opened > fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

} // namespace ravelin::platform
