// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/fragment_sum_list.h"
#include "core/checksum/hash_pipeline.h"
#include "core/files/file_io.h"
#include "core/merge/merge_resume.h"
#include "core/platform/file_handle.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ravelin {

// The record of a merge from removable disks, kept in the user's state folder under the
// target's identity: the fragments it joined are on disks taken out, some of them removed
// (--move), so that only the record and the target's own bytes can tell a resumed merge
// what the target holds. Each line is synced as its fragment ends, before the next disk is
// asked for and before that fragment may go.
class DiskMergeRecord {
  public:
    // The record of an earlier merge into the file at `target`, if there is one.
    explicit DiskMergeRecord(const std::string& target);

    bool Found() const { return found_; }
    bool Matches(const std::string& base, int width, bool checksums) const;
    // What it lists, from which a resume drops what the checksums it runs with cannot use.
    MergeRecord& Recorded() { return recorded_; }

    // Where a resumed merge's streams go on from, for fragments 1 to `kept`.
    void StartSums(std::uint64_t kept, FragmentSumList& pairs,
                   std::optional<HashPipeline::Start>& start) const;

    // The record written anew for the merge into the target open as `target`, with fragments
    // 1 to `kept` of the earlier one; left open for its lines. An invalid handle where it cannot
    // be (the merge goes on without one), else the record's handle.
    platform::NativeHandle Begin(platform::NativeHandle target, const std::string& base, int width,
                                 bool checksums, std::uint64_t kept);
    // The target is whole: nothing is left to take up.
    void Remove();

  private:
    UniqueFd folder_;
    std::string name_;
    bool found_ = false;
    MergeRecord recorded_;
    UniqueFd file_;
};

} // namespace ravelin
