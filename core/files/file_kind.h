// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_io.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace ravelin {

// The jobs read and write regular files only. A pipe would block the job for ever, a device
// would be read without end or written over raw, a folder or a socket has no bytes to cut;
// in a folder shared with other users a symbolic link may point anywhere. These calls refuse
// all of that before anything is created or opened for writing.

// The error number that stands for "not a regular file" in IoResult, errno and ErrorText; no
// system call gives it.
inline constexpr int NotARegularFile = 0x10000;

// Why `info` is no file a job may use: 0 for a regular file, EISDIR for a folder, else
// NotARegularFile.
int RefusalOf(const struct stat& info);

// Opens a regular file for reading, following links. Whatever is not a regular file is
// refused from its stat before it is opened, and a pipe or device put in its place meanwhile
// is opened without waiting and refused again. Invalid with errno set on failure; the open
// file's stat goes to *info when given.
UniqueFd OpenRegularForReading(const std::string& path, struct stat* info = nullptr);

// Opens `name` in the folder open as `folder` (AT_FDCWD for the working folder) for reading,
// following links, with no look at the name first: for names whose kind was looked at
// already (the merge's survey of the set), so that the open and one fstat of the descriptor
// are all it costs. A pipe opens without waiting and whatever is not a regular file is
// refused from that fstat, before a byte is read; what a link reaches is opened only once it
// is known to be a regular file. Invalid with errno set on failure; the
// open file's stat goes to *info when given.
UniqueFd OpenRegularAt(platform::NativeHandle folder, const std::string& name,
                       struct stat* info = nullptr);

// The folder at `path`, held for calls relative to it (openat, fstatat, faccessat), which
// then walk one name instead of the whole path. It gives no right to read the folder's list
// and needs none. Invalid with errno set on failure.
UniqueFd OpenFolderForLookups(const std::string& path);

// What a name holds for a job about to write there: nothing, an empty regular file, a
// regular file with data or a symbolic link (which counts as data: it is never written
// through), or something no job writes to.
enum class OutputSpot { Missing, Empty, HasData, Refused };
// The kind of what is at `path` without following a link; the reason goes to *error for
// Refused (and for a name that cannot be looked at).
OutputSpot LookAtOutput(const std::string& path, int* error);

// What identifies the bytes a split read: the path still names them when it names the same
// file of the same length, written no later. The change time is part of it because anyone who
// may write the file may also set its modification time back (touch -r), but nobody can set
// the change time: a file rewritten in place keeping its size and mtime still differs there.
// On Windows the device is the volume's serial number and the inode the file's index there.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    struct timespec modified {};
    struct timespec changed {};
};
FileIdentity IdentityOf(const struct stat& info);
// The identity of the file open as `file`, whole on every system (a struct stat of Windows
// has no room for a file's index): 0, or the error that kept it.
int IdentityOfFile(platform::NativeHandle file, FileIdentity& identity);
bool SameIdentity(const FileIdentity& a, const FileIdentity& b);
// True when `path` names the file with this identity now.
bool StillSameFile(const std::string& path, const FileIdentity& identity);
// The same for `name` in the folder held as `folder`.
bool StillSameFileAt(platform::NativeHandle folder, const std::string& name,
                     const FileIdentity& identity);

// A file named by its folder, held, and its name in that folder: a later look at the file or
// its removal goes through the folder the job began with, whatever becomes of the path's
// upper folders meanwhile, and needs no whole path (which a long working folder can make
// longer than the system takes).
struct NameInFolder {
    UniqueFd folder;
    std::string name;
    bool valid() const { return folder.valid() && !name.empty(); }
};
// Invalid with errno set when the folder cannot be held.
NameInFolder HoldNameOf(const std::string& path);

// Permission bits for a written fragment or target, through its descriptor: the read, write
// and execute bits only, never set-user-ID, set-group-ID or sticky (a root merge of another
// user's fragments must not make a set-user-ID file of root). Regular files only.
void GiveWrittenFileMode(platform::NativeHandle fd, unsigned attributes);

} // namespace ravelin
