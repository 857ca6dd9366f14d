// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_io.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ravelin {

// The mark of a set that a split has not finished: `NAME.partial` beside the fragments, made
// before the first fragment and removed only once the set is complete, so that a stopped,
// killed or crashed split never passes for a whole set. A merge or verify that finds it says
// the set is incomplete.
//
// A merge keeps a record of the same form beside its target, `TARGET.partial`, under a title of
// its own: it tells a resumed merge what the target holds. It never marks a set incomplete, so
// that a target merged beside its own fragments does not make its set look unfinished.
struct PartialRecord {
    std::uint64_t sourceSize = 0;
    std::uint64_t fragmentSize = 0;
    int width = 0;
    // Lines of the job's own after the header: what a resumed job needs to know of the
    // source and of each fragment finished, one line each, none holding a line break.
    std::vector<std::string> lines;
    // Of a merge: `base` in the calls is then the target's name, and the sizes are unused.
    bool merge = false;

    static std::string NameFor(const std::string& base);

    // Writes the record in the folder held as `folder`, replacing one left by an earlier
    // split. With `durable` it is on the disk, name and all, before this returns. With `keep`
    // the file stays open there for Append. 0, or the error number of the failure.
    int Write(platform::NativeHandle folder, const std::string& base, bool durable,
              UniqueFd* keep = nullptr) const;
    // Adds a line at the end of the record open as `fd`. 0, or the error number.
    static int Append(platform::NativeHandle fd, const std::string& line);
    // The record of set `base` as it stands: false when there is none, or what is there is no
    // record of this form, or holds more than `mostLines` lines after its header (the most
    // the job's own record could hold), or a line longer than any record has. It is read a
    // piece at a time and given up at the first line too many, so that a file put there costs
    // no memory or time in proportion to its size. A last line cut short (a crash while it was
    // written) is left out.
    static bool Read(platform::NativeHandle folder, const std::string& base, PartialRecord& record,
                     bool merge, std::uint64_t mostLines);
    // What stands at the merge record's name for `base` is a merge's record, by its title
    // alone: a merge may replace it. The rest of it is not read.
    static bool IsMergeRecord(platform::NativeHandle folder, const std::string& base);
    // Removes it; 0 when it is gone, or the error number.
    static int Remove(platform::NativeHandle folder, const std::string& base);
    // A split's record of set `base` is there (or something that may be one: a file that
    // cannot be read counts). A merge's record does not count.
    static bool Exists(platform::NativeHandle folder, const std::string& base);
};

} // namespace ravelin
