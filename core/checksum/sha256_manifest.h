// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/set_file_names.h"
#include "core/files/set_naming.h"

#include "core/checksum/sha256.h"
#include "core/platform/file_handle.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <ctime>

namespace ravelin {

// The SHA-256 manifest NAME.sha256 beside the checksum file, in the format of coreutils
// sha256sum: "<64 hex digits>  <name>" per line, names without folders; one line per
// fragment in order. The whole file's line and the source's modification time follow as
// comments, which `sha256sum -c` passes over, so that it checks an intact set in the
// fragments' folder without asking for a file that is not there:
//   # whole file: <64 hex digits>  NAME
//   # modified: 2001-01-01 00:00:00.000000000 +0000
// The first, without its "# whole file: ", is a line sha256sum -c checks the joined file
// with; the second is what `touch -d` reads. A manifest made before, whose last line is the
// whole file's own, is read as well.

// The comment lines' labels, as written and read.
extern const std::string WholeFileLabel; // "# whole file: "
extern const std::string ModifiedLabel;  // "# modified: "

// A name as a line of sha256sum (md5sum, sha1sum, sha512sum) gives it after the line's leading
// backslash: \\ and \n, and \r as newer coreutils write it. False for any other escape.
bool UnescapeListedName(std::string_view name, std::string& out);

// Writes the manifest of a split of the file `base` whole or not at all: a line for each of
// its fragments base.N in order, N padded to `width` digits (1 for a set on removable disks),
// with the digest fragments[N - 1], then the comment for the file itself with `whole`, and
// with `modified` the source's modification time (one outside the years 1 to 9999, which the
// line's form cannot hold, is left out). The names are
// made as each piece of the text goes out, so no name is held per fragment. The text goes into
// a temporary file beside `path` first, which is then renamed without replacing anything. 0,
// or the error number (EEXIST when `path` exists: a file already there is never replaced).
// With `flush` the file's data is on the disk before it takes its name (for a removable disk
// the user is about to take out).
int WriteSha256Manifest(const std::string& path, const std::string& base, int width,
                        const std::vector<Sha256Digest>& fragments, const Sha256Digest& whole,
                        bool flush = false, const std::optional<timespec>& modified = {});
// The same with `name` in the folder held as `folder`: every call on the way, the rename
// included, is relative to that folder, so that a folder swapped for a link meanwhile cannot
// send the manifest elsewhere, and a long working folder does not make the path too long.
int WriteSha256ManifestAt(platform::NativeHandle folder, const std::string& name,
                          const std::string& base, int width,
                          const std::vector<Sha256Digest>& fragments, const Sha256Digest& whole,
                          bool flush = false, const std::optional<timespec>& modified = {});

// "2001-01-01 00:00:00.000000000 +0000": `time` in UTC, to the nanosecond; nothing for a time
// outside the years 1 to 9999.
std::optional<std::string> ManifestTimeText(const timespec& time);
// The time in such a text, nothing when it is not exactly of that form or names no real time.
std::optional<timespec> ManifestTimeFrom(const std::string& text);

// The same for lines of any names, in order, with no comments.
int WriteSha256Manifest(const std::string& path,
                        const std::vector<std::pair<std::string, Sha256Digest>>& lines,
                        bool flush = false);

// The digests a manifest lists for fragments, by number. A merge or a verify with /TEST holds
// them for the whole job, so they take 32 bytes a fragment in one block indexed by number
// (and a bit saying the number was listed), not a node each. Numbers beyond what the
// manifest's length allows for a set listed in order only come from a broken manifest; they
// are kept aside, so that such a number cannot make the block huge.
class FragmentDigests {
  public:
    // Numbers up to `numbers` go into the block.
    void Reserve(std::uint64_t numbers);
    // False when `number` is listed already.
    bool Add(std::uint64_t number, const Sha256Digest& digest);
    // The digest listed for `number`, or null.
    const Sha256Digest* Find(std::uint64_t number) const;
    std::uint64_t Count() const { return count_; }
    std::uint64_t Highest() const { return highest_; }
    bool Empty() const { return count_ == 0; }

  private:
    std::uint64_t limit_ = 0;
    std::vector<Sha256Digest> block_; // element 0 belongs to fragment 1
    std::vector<bool> listed_;
    std::map<std::uint64_t, Sha256Digest> aside_;
    std::uint64_t count_ = 0;
    std::uint64_t highest_ = 0;
};

// What a manifest holds for the set of the file named `base`.
struct ManifestReading {
    enum Status {
        Absent,     // no such file
        Unreadable, // it is there but cannot be read (error)
        Read,       // every line is one of this set
        Garbled,    // line `line` is not a line of sha256sum, nor one of our comments
        Foreign,    // line `line` names `foreign`, which is no file of this set
    };
    Status status = Absent;
    int error = 0;
    std::size_t line = 0;
    std::string foreign;
    // The digests of the lines that could be read; fragments by number.
    FragmentDigests fragments;
    std::optional<Sha256Digest> whole;
    // The modification time the file had when it was split.
    std::optional<timespec> modified;

    // Something to compare against.
    bool Usable() const { return !fragments.Empty() || whole.has_value(); }
    // The fragment lines are those of fragments 1 to count, no more and no fewer.
    bool Lists(std::uint64_t count) const;
};

// Reads the manifest at `path`, piece by piece (the text is never held whole). Lines that
// cannot be read are skipped after the first fault, which the status tells; the lines around
// it still count. Comment lines other than ours are passed over, as sha256sum -c does.
// With `naming`, the fragments are the names of that naming, and a line naming another file of
// the set (NAME. and anything) is passed over, as `sha256sum NAME.* > NAME.sha256` writes one
// for every file of the set.
ManifestReading ReadSha256Manifest(const std::string& path, const std::string& base,
                                   const SetNaming* naming = nullptr);
// The same for `name` in the folder held as `folder`.
ManifestReading ReadSha256ManifestAt(platform::NativeHandle folder, const std::string& name,
                                     const std::string& base, const SetNaming* naming = nullptr);

} // namespace ravelin
