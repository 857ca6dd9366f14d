// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_io.h"

#include <optional>
#include <string>

namespace ravelin {

// One job at a time on a set, whoever runs it. The lock is in two layers, both flock locks,
// which need only read access and so work on read-only media and in a folder the user may read
// but not write:
//  - the folder itself, held shared by every job in it: no name there, so nothing anyone puts
//    in the folder can block, redirect or fake it;
//  - the set's own lock file beside it, `.NAME.lock`, which no name of the set's own matches,
//    held exclusively: sets of other names in the same folder do not block each other.
// Where the set's lock file cannot serve (the folder cannot be written, or another user put a
// link, a FIFO, a folder or a file this user cannot open at its name), the job takes the
// folder's lock exclusively instead, which keeps out every other job in that folder, and says
// what it found at the name; what is there is never followed, opened for writing or removed.
// A job killed outright leaves the lock file behind, unlocked, and the next job takes it over.
class SetLock {
  public:
    // Why no lock was taken: `error` is EWOULDBLOCK when another job holds it, and `holder`
    // then names the user whose process holds it when that is another user than this one.
    struct Refusal {
        int error = 0;
        std::string holder;
    };

    // Takes the lock of set `base` in the folder held as `folder`. Nothing, with the reason
    // in `refusal`, when it cannot be had.
    static std::optional<SetLock> Take(platform::NativeHandle folder, const std::string& base,
                                       Refusal& refusal);
    static std::optional<SetLock> Take(platform::NativeHandle folder, const std::string& base,
                                       int& error);

    SetLock(SetLock&& other) noexcept = default;
    SetLock& operator=(SetLock&&) = delete;
    SetLock(const SetLock&) = delete;
    SetLock& operator=(const SetLock&) = delete;
    ~SetLock();

    // The lock file's name for set `base`: within NAME_MAX however long the set's name is.
    static std::string NameFor(const std::string& base);

    // What stood at the lock file's name in place of a lock file, so that the whole folder is
    // locked instead; None when the lock file serves or the folder could not take one.
    enum class Stranger { None, Link, Fifo, Folder, Socket, Device, Unreadable };
    Stranger Found() const { return found_; }
    const std::string& Name() const { return name_; }

  private:
    SetLock(platform::NativeHandle folder, std::string name, UniqueFd file, UniqueFd folderLock,
            bool ours, Stranger found)
        : folder_(folder), name_(std::move(name)), file_(std::move(file)),
          folderLock_(std::move(folderLock)), ours_(ours), found_(found) {}

    platform::NativeHandle folder_;
    std::string name_;
    UniqueFd file_;       // the set's lock file, when it serves
    UniqueFd folderLock_; // the folder, opened for its lock
    bool ours_ = false;   // the lock file belongs to this user, who removes it at the end
    Stranger found_ = Stranger::None;
};

// The user whose process holds a flock lock on the file `locked` names, when that is another
// user than this process's; empty otherwise or when it cannot be told (/proc/locks).
std::string LockHolderOf(dev_t device, ino_t inode);

} // namespace ravelin
