// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_handle.h"
#include "core/platform/folder_files.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

#if defined(_WIN32)
// The gathered write's spans, laid out as POSIX has them.
struct iovec {
    void* iov_base;
    std::size_t iov_len;
};
// The kinds and bits of a struct stat that Windows' C library leaves out: a link is told by
// StatAt, the others never come up there.
#ifndef S_IFLNK
#define S_IFLNK 0120000
#endif
#ifndef S_IFSOCK
#define S_IFSOCK 0140000
#endif
#ifndef S_ISLNK
#define S_ISLNK(mode) (((mode)&S_IFMT) == S_IFLNK)
#endif
#ifndef S_ISSOCK
#define S_ISSOCK(mode) (((mode)&S_IFMT) == S_IFSOCK)
#endif
#else
#include <sys/uio.h>
#endif

namespace ravelin::platform {

// The calls the core's file layer makes on handles it already holds, beside folder_files.h's.
// `folder` is a held folder, or WorkingFolder() for a name that is a path. Every function
// gives 0 or an error as an errno value; where the system has no such thing, ENOSYS.

NativeHandle WorkingFolder();

// The longest name one component may have, in bytes.
inline constexpr std::size_t LongestName = 255;

enum class OpenAs {
    ReadWaiting,  // for reading, waiting on a pipe for its writer
    Read,         // for reading, never waiting at the open; links followed
    ReadNoFollow, // the same, a link refused with ELOOP
    Node,         // only the node it names, for facts and a later reopen; links followed
    NodeNoFollow, // the same, a link held as itself
    FolderNode,   // a folder, for lookups only
    Folder,       // a folder that can be listed and flushed
    FolderNoFollow,
    WriteNew,     // a new file (EEXIST when the name is taken, a link included), write only
    ReadWriteNew, // the same, for reading and writing
    ReadNew,      // the same, for reading only (a lock file)
    Unnamed,      // a new file with no name in `folder` until LinkHandleAt names it
};
// `mode` is that of a new file.
int OpenAt(NativeHandle folder, const std::string& name, OpenAs how, FileHandle& opened,
           unsigned mode = 0600);
// The very file `node` holds, opened anew as `how` (Read or ReadNoFollow).
int ReopenNode(const FileHandle& node, OpenAs how, FileHandle& opened);
// True where an unnamed file can be made and named (Unnamed, LinkHandleAt).
bool UnnamedFilesWork();

int StatOf(NativeHandle file, struct stat& info);
// folder_files.h's FactsOf for a handle held elsewhere.
int FactsOfHandle(NativeHandle file, FileFacts& facts);
int StatAt(NativeHandle folder, const std::string& name, bool follow, struct stat& info);
// 0 when the folder at `path` may be entered by this user.
int CanEnter(const std::string& path);
// The times of a struct stat, to the nanosecond where the system keeps them.
struct timespec ModifiedOf(const struct stat& info);
struct timespec ChangedOf(const struct stat& info);

int ChangeMode(NativeHandle file, unsigned mode);
// The mode of the file `node` (OpenAs::Node*) holds, never of what a link there names now.
int ChangeModeOfNode(const FileHandle& node, unsigned mode);
// The bits this process's new files lose.
unsigned CreationMask();

int MakeFolderAt(NativeHandle folder, const std::string& name, unsigned mode);
int RemoveAt(NativeHandle folder, const std::string& name);
// Removes `name`, which `file` holds open: through that handle where the system deletes by
// handle (Windows, where a second open to delete a file held open may be refused).
int RemoveHeldAt(NativeHandle folder, const std::string& name, const FileHandle& file);
// With `replace` false nothing is ever replaced (EEXIST); EINVAL or ENOSYS where the file
// system cannot promise that.
int RenameAt(NativeHandle folder, const std::string& from, const std::string& to, bool replace);
int LinkAt(NativeHandle folder, const std::string& from, const std::string& to);
// Gives the file open as `file` the name `name` in `folder`.
int LinkHandleAt(const FileHandle& file, NativeHandle folder, const std::string& name);

int ListNamesAt(NativeHandle folder, std::vector<std::string>& names, std::size_t limit);

// Writes all `count` bytes at `offset`, leaving the file's own position; ENOSPC for a write
// that stores nothing and says nothing. `done` is what was stored.
int WriteFullyAt(NativeHandle file, const void* buffer, std::size_t count, std::uint64_t offset,
                 std::size_t& done);
int FlushHandle(NativeHandle file);
// Every write of the file system `folder` is on since that folder was opened.
int FlushFileSystem(NativeHandle folder);
// What a file of a group made durable together needs as it closes: nothing where
// FlushFileSystem covers it later (POSIX), its own flush where that does nothing (Windows).
int FlushAsGroupMember(NativeHandle file);
// Starts the file's write-back without waiting for it.
int StartWriteBack(NativeHandle file);
// An advisory lock on the whole file, never waited for: EWOULDBLOCK while another holds it.
int TryLock(NativeHandle file, bool exclusive);
// The user of another process holding a lock on the file with this identity; empty when it is
// this user, or none is found.
std::string LockHolderOf(std::uint64_t device, std::uint64_t index);
// The same for the lock file open as `file`. Where the system names no lock's holder
// (Windows), the user who owns the lock file stands for it: the one who made it, whose job
// holds it while it stands.
std::string LockHolderOfFile(NativeHandle file);

// Where the user's own state lives: `root` (an absolute path), the folders `below` it
// ('/'-separated, may be empty) and the program's own folder's name there. False when the
// environment names no such place.
struct StatePlace {
    std::string root;
    std::string below;
    std::string own;
};
bool StatePlaceOf(StatePlace& place);
// 0 when the folder is this user's and no one else may write there; else EPERM.
int CheckOwnFolder(NativeHandle folder);

// strerror's text for an errno value, safe from any thread.
std::string SystemErrorText(int error);

unsigned CurrentUser();
std::string UserName(unsigned user);
// Fills `buffer` with random bytes; false when the system had none to give.
bool RandomBytes(void* buffer, std::size_t count);

// Opens the null device on each of the standard streams that is closed.
void OpenMissingStandardStreams();

} // namespace ravelin::platform
