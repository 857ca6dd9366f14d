// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_handle.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ravelin::platform {

// The files of a job are reached through a folder it holds open: every name below is one
// component in that folder, never a path, so that a folder swapped for a link meanwhile sends
// nothing elsewhere. A name with a separator in it, "." or "..", is refused with EINVAL.
// Every function gives 0 or an error as an errno value (ENOENT, EEXIST, EACCES, ENOSPC…),
// whatever the platform reports it as. Names are UTF-8.

enum class NodeKind { Regular, Folder, Link, Other };

// What identifies a file and tells whether it changed: the device (a volume's serial number
// on Windows) and the file's index there, its size, its times in nanoseconds since 1970.
struct FileFacts {
    NodeKind kind = NodeKind::Other;
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0; // the metadata's last change (ctime)
};

// A folder named by a path as the user gave it ('/' separates on every platform).
int OpenFolder(const std::string& path, FileHandle& folder);
// A folder in a held one; a link there is refused (ELOOP), not followed.
int OpenFolderIn(const FileHandle& folder, const std::string& name, FileHandle& opened);
// An existing file for reading; a link is refused (ELOOP), not followed.
int OpenForReadingIn(const FileHandle& folder, const std::string& name, FileHandle& opened);
// A new, empty file for reading and writing that no one else can open meanwhile: EEXIST when
// anything has the name, a link included, which is never followed. Readable by its owner
// only, until the job makes it what it is to be.
int CreateNewIn(const FileHandle& folder, const std::string& name, FileHandle& created);

// Whatever has the name, a link itself included, held for its facts only.
int OpenNodeIn(const FileHandle& folder, const std::string& name, FileHandle& opened);
// A new folder in a held one, the user's own: EEXIST when anything has the name.
int MakeFolderIn(const FileHandle& folder, const std::string& name);

int FactsOf(const FileHandle& file, FileFacts& facts);
// Of the entry itself: a link is told as a link.
int FactsIn(const FileHandle& folder, const std::string& name, FileFacts& facts);

// EEXIST when `to` is there: nothing is ever replaced by a rename.
int RenameWithoutReplacingIn(const FileHandle& folder, const std::string& from,
                             const std::string& to);
// The same, putting `from` in the place of whatever has the name `to`: for a job told to
// replace what is there, once it has looked at it.
int RenameReplacingIn(const FileHandle& folder, const std::string& from, const std::string& to);
// A file, or a link itself; never what a link points to.
int RemoveIn(const FileHandle& folder, const std::string& name);
// Every name in the folder but "." and "..", in no particular order; E2BIG past `limit` names,
// so that a hostile folder cannot make the list grow without end.
int ListNames(const FileHandle& folder, std::vector<std::string>& names, std::size_t limit);

// Makes what was written durable; the folder's flush makes its names durable (where the file
// system journals them itself, it has nothing to do).
int FlushFile(const FileHandle& file);
int FlushFolder(const FileHandle& folder);
// The bytes an unprivileged writer may still put on the folder's file system.
int FreeSpace(const FileHandle& folder, std::uint64_t& bytes);

// Reads at `offset` until `count` bytes or the end of the file; `done` is what was read.
int ReadAt(const FileHandle& file, void* buffer, std::size_t count, std::uint64_t offset,
           std::size_t& done);
// Writes all `count` bytes at `offset`; `done` is what was stored before a failure.
int WriteAt(const FileHandle& file, const void* buffer, std::size_t count, std::uint64_t offset,
            std::size_t& done);

} // namespace ravelin::platform
