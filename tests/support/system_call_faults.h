// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace ravelin::test {

// A failing device for the job tests. The test executable defines pread, copy_file_range,
// fsync, syncfs, sync_file_range, close and unlink itself, so that the core linked into it calls
// these instead of the C library's; each passes the call on to the kernel unless a hook below
// fails it. This reaches the paths that real disks seldom take on demand: a read error in the
// middle of a fragment that goes away on the next try, a kernel that refuses copy_file_range, a
// failed flush, a fragment that cannot be removed (for any user, root included), a close that
// fails.
struct SystemCallFaults {
    // A read of `length` bytes of `fd` at `offset`, by pread or as the source side of
    // copy_file_range (then `kernel` is set): 0 lets the first `length` bytes through (the hook
    // may lower it, for a short read), an error number fails the call with it.
    std::function<int(int fd, std::uint64_t offset, std::size_t& length, bool kernel)> onRead;
    // copy_file_range alone, after onRead: an error number refuses the kernel copy.
    std::function<int(int in, std::uint64_t offset, std::size_t& length)> onKernelCopy;
    std::function<int(int fd)> onFsync;
    // syncfs on the file system of `fd`.
    std::function<int(int fd)> onSyncfs;
    std::function<int(const std::string& path)> onUnlink;
    // close, with the path the descriptor was opened with: an error number is what close
    // reports after the descriptor was closed all the same (as NFS reports a failed write).
    std::function<int(const std::string& path)> onClose;
    // openat that makes a file (O_CREAT or O_TMPFILE): `onCreate` before it, where an error
    // number fails the call with it (EOPNOTSUPP for O_TMPFILE: a file system without unnamed
    // files); `onCreated` with the new descriptor, so that a test sees the file as it was made.
    std::function<int(const std::string& name, int flags)> onCreate;
    std::function<void(int fd)> onCreated;
    // renameat2 with `flags`: an error number fails it (EINVAL: a file system that knows no
    // RENAME_NOREPLACE, as FUSE and some removable-disk file systems).
    std::function<int(unsigned flags)> onRename;

    // With logging on: "fsync PATH", "syncfs PATH", "sync_file_range PATH" and "unlink PATH",
    // in the order they were made, and "copy_file_range PATH" once per call.
    bool logging = false;
    std::vector<std::string> events;
    std::mutex mutex;
};

SystemCallFaults& Faults();

// Clears every hook and the log when the test ends, whatever way it ends.
struct FaultScope {
    FaultScope();
    ~FaultScope();
    FaultScope(const FaultScope&) = delete;
    FaultScope& operator=(const FaultScope&) = delete;
};

// The path a descriptor was opened with, as the kernel tells it.
std::string PathOf(int fd);

// A bad spot at byte `offset` of the file at `path`: reads stop short just before it, and a
// read that starts at it fails with `error`. After `times` failed preads it reads well again;
// the kernel copy fails on it as long as it lasts, without counting.
void FailReadsAt(const std::string& path, std::uint64_t offset, int error, int times = 1);

// How far the job read the file at `path`: the end of the furthest read asked of it goes to
// `furthest` (which must outlive the hook), so that a test sees how much of a planted file a
// reader took without measuring memory.
void WatchReadsOf(const std::string& path, std::uint64_t& furthest);

// A kernel that has no copy_file_range for these files.
void RefuseKernelCopy(int error);

std::vector<std::string> Events();

// Runs `job` in a child process, where a hook of Faults() may call KillHere() to end it at once
// by SIGKILL: the files are then exactly as a kill at that call leaves them, with nothing of
// the job's own ending run. The child's wait status (waited for with a deadline; -1 when it did
// not end by it).
int RunUntilKilled(const std::function<void()>& job);
[[noreturn]] void KillHere();

} // namespace ravelin::test
