// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/fragment_sum_list.h"
#include "core/checksum/hash_pipeline.h"
#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/split/split_resume.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ravelin {

// The record of a split across disks, kept in the user's state folder under the source's
// identity: its fragments leave the machine with their disks, so nothing beside them can
// tell a resumed split what is done. Every fragment it lists was flushed and closed on its
// disk, and its line synced, before the next disk was asked for; a resume takes those
// fragments as they are and goes on with the next, on the disk the user puts in for it.
class DiskSplitRecord {
  public:
    // The record of an earlier split of the source `source`, if the state folder holds one.
    // Without a state folder the split runs with no record.
    DiskSplitRecord(const FileIdentity& source);

    // An earlier split of this source left a record (of any set or options).
    bool Found() const { return found_; }
    // Whether what it records can be taken up by a split of `size` bytes into set `base` at
    // `width`, with or without checksums.
    bool Matches(const std::string& base, std::uint64_t size, int width, bool checksums) const;
    // The fragments a resume keeps, and their bytes.
    std::uint64_t Kept() const { return recorded_.fragments.size(); }
    std::uint64_t KeptBytes() const;
    const SplitRecord& Recorded() const { return recorded_; }

    // Where a resumed split's streams go on from: the kept fragments' pairs and digests, and
    // the whole file's stream at their end. Empty unless resuming one with checksums.
    void StartSums(FragmentSumList& pairs, std::optional<HashPipeline::Start>& start) const;

    // The record written anew for this split, with fragments 1 to `kept` of the earlier one;
    // left open for its lines. False (and the split goes on without one) where it cannot be.
    bool Begin(const std::string& base, std::uint64_t size, int width, bool checksums,
               std::uint64_t kept);
    // The record's file while it is written; FileHandle::Invalid() without one.
    platform::NativeHandle File() const { return file_.get(); }
    bool Writing() const { return file_.valid(); }
    // The set is complete: nothing is left to take up.
    void Remove();

  private:
    UniqueFd folder_;
    std::string name_;
    FileIdentity source_{};
    bool found_ = false;
    std::uint64_t recordedSize_ = 0;
    int recordedWidth_ = 0;
    SplitRecord recorded_;
    UniqueFd file_;
};

} // namespace ravelin
