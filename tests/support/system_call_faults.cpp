// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/system_call_faults.h"

#include "tests/support/deadline.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ravelin::test {

// Puts a test's hooks between a job and the kernel. The C functions at the end bear the names of
// library calls and reach the kernel through syscall(), since a call by the same name would come
// back here. Where a hook is set in the one SystemCallFaults object, they run a copy of it with
// the mutex free, so a hook may change the hooks; a wrapped function called from a hook meets the
// hooks again. FaultScope clears the object at both its ends, so hooks have to be set after it is
// made.
SystemCallFaults& Faults() {
    static SystemCallFaults faults;
    return faults;
}

namespace {
void ResetFaults() {
    SystemCallFaults& f = Faults();
    std::lock_guard lock(f.mutex);
    f.onRead = nullptr;
    f.onKernelCopy = nullptr;
    f.onFsync = nullptr;
    f.onSyncfs = nullptr;
    f.onUnlink = nullptr;
    f.onClose = nullptr;
    f.onCreate = nullptr;
    f.onCreated = nullptr;
    f.onRename = nullptr;
    f.logging = false;
    f.events.clear();
}

void Log(const std::string& event) {
    SystemCallFaults& f = Faults();
    std::lock_guard lock(f.mutex);
    if (f.logging) f.events.push_back(event);
}

// Copies of the hooks, taken under the lock, so that a test may change them from its hook.
template <typename Hook> Hook Take(Hook SystemCallFaults::*member) {
    SystemCallFaults& f = Faults();
    std::lock_guard lock(f.mutex);
    return f.*member;
}

// Runs the read hook; 0 to go on with *length bytes, else the error to fail with.
int DecideRead(int fd, std::uint64_t offset, std::size_t* length, bool kernel) {
    const auto hook = Take(&SystemCallFaults::onRead);
    return hook ? hook(fd, offset, *length, kernel) : 0;
}
} // namespace

FaultScope::FaultScope() {
    ResetFaults();
}
FaultScope::~FaultScope() {
    ResetFaults();
}

std::string PathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    // readlink adds no terminator, so its count gives the length; a failure gives an empty string.
    // For a removed file the kernel adds " (deleted)" to the path, which then no longer matches
    // the plain one.
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

void FailReadsAt(const std::string& path, std::uint64_t offset, int error, int times) {
    // Shared, because Take copies the hook for each call: a counter held by value would start
    // afresh in every copy.
    auto left = std::make_shared<int>(times);
    std::lock_guard lock(Faults().mutex);
    Faults().onRead = [=](int fd, std::uint64_t at, std::size_t& length, bool kernel) {
        // With offset 1000, a read of 400 bytes at 600 ends just before the spot and passes; one
        // of 1000 bytes at 600 covers it and is cut to 400, so that the next, at 1000, fails.
        if (*left <= 0 || at > offset || at + length <= offset || PathOf(fd) != path) return 0;
        if (at < offset) {
            length = static_cast<std::size_t>(offset - at);
            return 0;
        }
        if (!kernel) --*left;
        return error;
    };
}

void WatchReadsOf(const std::string& path, std::uint64_t& furthest) {
    std::lock_guard lock(Faults().mutex);
    // Replaces an onRead set before, so it does not combine with FailReadsAt. It counts what was
    // asked: 4096 bytes at 0 give 4096 even for a 10-byte file.
    Faults().onRead = [path, &furthest](int fd, std::uint64_t offset, std::size_t& length, bool) {
        if (PathOf(fd) == path) furthest = std::max<std::uint64_t>(furthest, offset + length);
        return 0;
    };
}

void RefuseKernelCopy(int error) {
    std::lock_guard lock(Faults().mutex);
    Faults().onKernelCopy = [=](int, std::uint64_t, std::size_t&) { return error; };
}

std::vector<std::string> Events() {
    std::lock_guard lock(Faults().mutex);
    return Faults().events;
}

int RunUntilKilled(const std::function<void()>& job) {
    const pid_t child = ::fork();
    if (child == 0) {
        // The child works on its own copy of memory, so events it logs do not reach the parent.
        // _exit then skips the exit handlers and the flushing of stdio buffers copied from the
        // parent.
        job();
        ::_exit(0);
    }
    int status = -1;
    if (child < 0 || !WaitForExit("the job that is to be killed", child, &status)) return -1;
    return status;
}

void KillHere() {
    ::kill(::getpid(), SIGKILL);
    ::_exit(127); // not reached
}

} // namespace ravelin::test

using ravelin::test::DecideRead;
using ravelin::test::Faults;
using ravelin::test::Log;
using ravelin::test::PathOf;
using ravelin::test::SystemCallFaults;
using ravelin::test::Take;

// The test executable's own system-call wrappers; the core, linked statically into it, binds
// to these. Each goes to the kernel directly, as the C library's would.

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    std::size_t length = count;
    if (const int error = DecideRead(fd, static_cast<std::uint64_t>(offset), &length, false)) {
        errno = error;
        return -1;
    }
    return ::syscall(SYS_pread64, fd, buffer, length, offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset) {
    return pread(fd, buffer, count, offset);
}

extern "C" ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset,
                                   size_t count, unsigned flags) {
    Log("copy_file_range " + PathOf(in));
    std::size_t length = count;
    std::uint64_t at = inOffset ? static_cast<std::uint64_t>(*inOffset) : 0;
    int error = DecideRead(in, at, &length, true);
    // onKernelCopy is asked only when the read hook lets the call pass, and gets the length that
    // hook may have shortened.
    if (!error)
        if (const auto hook = Take(&SystemCallFaults::onKernelCopy)) error = hook(in, at, length);
    if (error) {
        errno = error;
        return -1;
    }
    return ::syscall(SYS_copy_file_range, in, inOffset, out, outOffset, length, flags);
}

extern "C" int fsync(int fd) {
    Log("fsync " + PathOf(fd));
    // A call failed here does not reach the kernel, yet its event is already in the log.
    if (const auto hook = Take(&SystemCallFaults::onFsync))
        if (const int error = hook(fd)) {
            errno = error;
            return -1;
        }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int syncfs(int fd) noexcept {
    Log("syncfs " + PathOf(fd));
    if (const auto hook = Take(&SystemCallFaults::onSyncfs))
        if (const int error = hook(fd)) {
            errno = error;
            return -1;
        }
    return static_cast<int>(::syscall(SYS_syncfs, fd));
}

extern "C" int sync_file_range(int fd, off64_t offset, off64_t count, unsigned flags) {
    Log("sync_file_range " + PathOf(fd));
    return static_cast<int>(::syscall(SYS_sync_file_range, fd, offset, count, flags));
}

extern "C" int unlink(const char* path) noexcept {
    Log(std::string("unlink ") + path);
    if (const auto hook = Take(&SystemCallFaults::onUnlink))
        if (const int error = hook(path)) {
            errno = error;
            return -1;
        }
    return static_cast<int>(::syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

// Removals relative to a held folder are logged and hooked by the whole path they name.
extern "C" int unlinkat(int folder, const char* name, int flags) noexcept {
    std::string path = name;
    // An absolute name ignores the folder, as in the kernel. A folder held on /tmp/x and the name
    // a.1 give /tmp/x/a.1.
    if (folder != AT_FDCWD && name[0] != '/') path = PathOf(folder) + "/" + name;
    // A set's lock file goes at the end of every job: bookkeeping, not a removal a test of the
    // job's order of steps is about.
    if (path.size() < 5 || path.compare(path.size() - 5, 5, ".lock") != 0) Log("unlink " + path);
    // The hook is asked about lock files too, though they stay out of the log.
    if (const auto hook = Take(&SystemCallFaults::onUnlink))
        if (const int error = hook(path)) {
            errno = error;
            return -1;
        }
    return static_cast<int>(::syscall(SYS_unlinkat, folder, name, flags));
}

extern "C" int close(int fd) {
    int error = 0;
    // The path is looked up before the close, because the descriptor's entry in /proc goes with
    // it.
    if (const auto hook = Take(&SystemCallFaults::onClose)) error = hook(PathOf(fd));
    const int result = static_cast<int>(::syscall(SYS_close, fd));
    if (error == 0) return result;
    errno = error;
    return -1;
}

// Opens that make a file go through the hooks; any other open goes straight to the kernel.
extern "C" int openat(int folder, const char* name, int flags, ...) {
    mode_t mode = 0;
    // O_TMPFILE includes the O_DIRECTORY bit, so all its bits are compared; otherwise opening a
    // folder would pass for making a file.
    const bool creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    if (creates) {
        va_list rest;
        va_start(rest, flags);
        mode = static_cast<mode_t>(va_arg(rest, unsigned));
        va_end(rest);
        if (const auto hook = Take(&SystemCallFaults::onCreate))
            if (const int error = hook(name, flags)) {
                errno = error;
                return -1;
            }
    }
    const int fd = static_cast<int>(::syscall(SYS_openat, folder, name, flags, mode));
    // Decided by the flags: an O_CREAT open of a file that was already there calls the hook too.
    if (fd >= 0 && creates)
        if (const auto hook = Take(&SystemCallFaults::onCreated)) hook(fd);
    return fd;
}

extern "C" int openat64(int folder, const char* name, int flags, ...) {
    mode_t mode = 0;
    // The mode is among the arguments only when the flags ask for a file. It is read here because
    // a va_list cannot be passed on as the variadic arguments of openat, which runs the hooks.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list rest;
        va_start(rest, flags);
        mode = static_cast<mode_t>(va_arg(rest, unsigned));
        va_end(rest);
    }
    return openat(folder, name, flags, mode);
}

extern "C" int renameat2(int fromFolder, const char* from, int toFolder, const char* to,
                         unsigned flags) noexcept {
    // The hook sees the flags alone, so a test can refuse RENAME_NOREPLACE and let a rename
    // without flags through.
    if (const auto hook = Take(&SystemCallFaults::onRename))
        if (const int error = hook(flags)) {
            errno = error;
            return -1;
        }
    return static_cast<int>(::syscall(SYS_renameat2, fromFolder, from, toFolder, to, flags));
}
