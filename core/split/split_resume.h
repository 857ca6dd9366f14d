// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/fragment_record.h"
#include "core/checksum/hash_pipeline.h"
#include "core/checksum/sha256.h"
#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/job/job.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ravelin {

// What a split's record (NAME.partial) says of its source and of each fragment it finished,
// so that a split cut off can go on where it was and still write the set, checksum file and
// manifest of a split never interrupted.
struct SplitRecord {
    FileIdentity source{};
    bool checksums = false;
    // Of a split across disks, whose record is kept in the user's state folder: the name of
    // its set, which its fragments on the disks taken out already bear.
    bool onDisks = false;
    std::string setName;
    std::vector<RecordedFragment> fragments; // element 0 belongs to fragment 1
};

// The record's own lines after its header, for a split of the source `source`; with
// `disksOf`, of a split across disks into the set of that name.
std::vector<std::string> SplitRecordHead(const FileIdentity& source, bool checksums,
                                         const std::string* disksOf = nullptr);
// False when the lines are no split's record; fragments are taken in order from 1 as far as
// they run without a gap or a broken line.
bool ParseSplitRecord(const std::vector<std::string>& lines, SplitRecord& record);

// Proves fragments 1 to `upTo` of a resumed split by their SHA-256 in the record, several at a
// time: the count proven, those from the first that differs, is missing or cannot be read on
// being left for the split to write again.
std::uint64_t ProveBySha256(Job& job, platform::NativeHandle folder, const std::string& base,
                            int width, const SplitRecord& record, std::uint64_t upTo);
// Proves fragments `from` + 1 to `upTo` by comparing them with the source open as `source`
// (those before are proven already). The count proven, those before included.
std::uint64_t ProveFromSource(Job& job, platform::NativeHandle source,
                              platform::NativeHandle folder, const std::string& base, int width,
                              std::uint64_t fragmentSize, std::uint64_t from, std::uint64_t upTo);

} // namespace ravelin
