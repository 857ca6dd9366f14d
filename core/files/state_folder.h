// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_io.h"
#include "core/files/file_kind.h"

#include <string>

namespace ravelin {

// The user's own folder for what must outlast a job whose files leave with their disks (the
// records of disk splits and merges): $XDG_STATE_HOME/ravelin, else ~/.local/state/ravelin.
// With `make` it is made, mode 0700, where missing; without, a job that only looks for a
// record leaves no folder behind. Invalid with `error` set where it cannot be had, or where
// it is not this user's own: records found in a folder someone else controls could steer
// what a resumed job keeps.
UniqueFd OpenStateFolder(bool make, int& error);
// The state folder's path, for the texts; empty when neither variable gives one.
std::string StateFolderPath();
// 0 when the state folder can be had (made where missing), else why not: EPERM where it is
// not this user's own.
int StateFolderRefusal();

// The name a disk job's record goes by in that folder: the kind of job and the identity of
// the file it reads from or writes to, so that the same job finds it again however the
// file's path is spelt.
std::string DiskJobRecordName(const char* kind, const FileIdentity& file);
// The most lines a disk job's record holds for a file of `bytes`: a line for each disk's
// fragment, each of a byte at least, and a few of its own; no set spans more disks than
// anyone would swap in a drive.
std::uint64_t MostDiskRecordLines(std::uint64_t bytes);

} // namespace ravelin
