// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/fragment_record.h"
#include "core/job/job.h"
#include "core/platform/file_handle.h"

#include <cstdint>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace ravelin {

// What a merge's record (TARGET.partial) says: which set it joins, and each fragment it has
// appended to the target, so that a merge cut off, its removed fragments included, can be
// taken up from the target's own bytes.
struct MergeRecord {
    dev_t folderDevice = 0;
    ino_t folderInode = 0;
    int width = 0;
    std::uint64_t count = 0;
    bool checksums = false;
    // Of a merge from removable disks, whose record is kept in the user's state folder: the
    // name of the set, on no folder of its own.
    bool onDisks = false;
    std::string setName;
    std::vector<RecordedFragment> fragments; // element 0 belongs to fragment 1
    // The merge joined every fragment up to this one, which was missing while later ones were
    // there (0: it did not end so). Its target is complete up to the gap: a resume goes on
    // from there once the fragment is in the folder.
    std::uint64_t gapAt = 0;
};

std::vector<std::string> MergeRecordHead(const struct stat& folder, int width, std::uint64_t count,
                                         bool checksums);
// Of a merge of set `base` from disks, whose count is known only at its end.
std::vector<std::string> DiskMergeRecordHead(const std::string& base, int width, bool checksums);
bool ParseMergeRecord(const std::vector<std::string>& lines, MergeRecord& record);
// The line that ends the record of a merge that stopped before missing fragment `number`.
std::string MergeGapLine(std::uint64_t number);

// How much of the target a resumed merge keeps: fragments 1 to `kept`, `bytes` in all, of
// which `unchecked` could be proven by nothing (removed, and recorded without sums).
struct TargetProof {
    std::uint64_t kept = 0;
    std::uint64_t bytes = 0;
    std::uint64_t unchecked = 0;
};

// Proves the fragments the record lists against the target open as `target`: by their SHA-256
// (several at a time) or their checksum pair where the record has one, else against the
// fragment itself where it is still in the folder (none with `folder` -1), else by length
// only. Ends at the first that
// differs or that the target does not hold whole.
TargetProof ProveTarget(Job& job, platform::NativeHandle target, platform::NativeHandle folder,
                        const std::string& base, const MergeRecord& record);

// After a resumed merge that removes its fragments, the kept ones still in the folder (a merge
// cut off at its target's flush or inside its removals leaves them): `remove(n, stat)` for each
// whose bytes are, byte for byte, those the target holds for it, once `mayGo(n)` (the checks
// any removal passes) lets it go; the first it does not let go ends the removals.
void RemoveKeptLeftovers(Job& job, platform::NativeHandle target, platform::NativeHandle folder,
                         const std::string& base, const MergeRecord& record, std::uint64_t kept,
                         const std::function<bool(std::uint64_t)>& mayGo,
                         const std::function<void(std::uint64_t, const struct stat&)>& remove);

} // namespace ravelin
