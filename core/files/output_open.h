// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_io.h"
#include "core/files/file_kind.h"

#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>

namespace ravelin {

// Every file a job or a repair writes is made here, in a folder that other users may be able
// to write: a new file of the job's own, never an existing one opened for writing, never
// through a link, readable by no one else (mode 0600) until its data is in and the writer
// gives it its final mode. Replacing a file means putting a new one in its place by a rename;
// in a folder with the sticky bit only root, or that file's owner, may do that.

// Why an output could not be opened for writing.
struct OpenFailure {
    enum class Kind {
        None,      // it is open
        HasData,   // a file with data, or a link, stands at its name
        Refused,   // a folder, pipe, device or socket stands there: never written to or removed
        Error,     // the open failed with `error`
        OtherUser, // the file at its name is `owner`'s, and this user may not replace it
    };
    OpenFailure(Kind kind = Kind::None, int error = 0, unsigned owner = 0, std::string name = {})
        : kind(kind), error(error), owner(owner), name(std::move(name)) {}
    Kind kind;
    int error;
    unsigned owner;
    std::string name; // for OtherUser: the name in its folder
    explicit operator bool() const { return kind != Kind::None; }
};

struct OpenedOutput {
    UniqueFd file;
    OpenFailure failure;
};

// Opens `name` in the folder held open as `folder` (AT_FDCWD: relative to the working folder,
// or an absolute name) as a new empty regular file of mode 0600, for writing; never through a
// link, never waiting on a pipe. An empty regular file that stands there is replaced by a new
// one, asking no one: whoever made it may still hold it open. A file with data, or a link, is
// HasData, unless `replace`: then it too is replaced by a new one (a link goes, never what it
// points to). Asks no one: the caller's policy decides what a failure means.
OpenedOutput OpenEmptyOutput(platform::NativeHandle folder, const std::string& name, bool replace);

// Makes `name` in the folder held as `folder` as a new file of mode 0600 for writing, where
// nothing stands at the name (O_EXCL, never through a link): for a writer that refuses or
// removes whatever stands there itself. Invalid with errno set on failure (EEXIST).
UniqueFd MakeNewFile(platform::NativeHandle folder, const std::string& name);

// The mode a new file gets from the process's umask (0666 under it), read without changing
// the umask, which other threads' files would meet.
unsigned DefaultFileMode();

// Renames `from` to `to` in the folder held as `folder` where nothing stands at `to`: EEXIST
// when something does, never a replacement. Where the file system knows no such rename, a hard
// link does the same; where it has no links either (FAT), the name is looked at first.
int RenameWithoutReplacing(platform::NativeHandle folder, const std::string& from,
                           const std::string& to);

// A file that takes its name only once it is complete (a rebuilt fragment, a manifest): made
// mode 0600 without a name where the file system allows it (O_TMPFILE), else under a
// temporary name beginning with `stem`, made as a new file (O_EXCL, never through a link) and
// another one tried when something stands there. The temporary name goes when the object does,
// unless the file was placed.
class NewFile {
  public:
    NewFile() = default;
    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&& other) noexcept;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();

    // Invalid with `error` set on failure. `unnamed`: O_TMPFILE is tried first.
    static NewFile Make(platform::NativeHandle folder, const std::string& stem, bool unnamed,
                        int& error);

    platform::NativeHandle Fd() const { return file_.get(); }
    bool valid() const { return file_.valid(); }
    // The temporary name, empty while the file has none.
    const std::string& TemporaryName() const { return temporary_; }
    // Gives the file `name` where nothing stands: 0, EEXIST when something does, or the error.
    int PlaceAt(const std::string& name);
    // Gives the file `name` in place of what stands there: 0 or the error (EPERM where the
    // folder's sticky bit keeps another user's file).
    int PlaceOver(const std::string& name);
    // The descriptor, for the writer to go on with after the file was placed.
    UniqueFd TakeFile() { return std::move(file_); }

  private:
    void Remove();
    int LinkUnnamed(const std::string& name);
    platform::NativeHandle folder_ = platform::FileHandle::Invalid();
    UniqueFd file_;
    std::string temporary_;
    bool placed_ = false;
    FileIdentity made_{};
};

} // namespace ravelin
