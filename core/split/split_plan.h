// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/set_lock.h"
#include "core/split/split_resume.h"
#include "core/transfer/file_source.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ravelin {

class Job;
class SplitPolicy;

// What a resumed split keeps of the set it finds, and how that was proven.
struct SplitKept {
    bool resuming = false;
    std::uint64_t kept = 0;   // fragments 1 to `kept` stand as this split would write them
    std::uint64_t listed = 0; // the first of them, proven by the SHA-256 in the record
    SplitRecord recorded;     // the record found, whose sums for fragments 1 to `listed` stay
};

// A split of a file into a folder, as its plan leaves it for the run and the commit: every
// question before the first byte is answered, every folder held and the set locked.
struct SplitPlan {
    // The source, open, and its name held in its folder: the source removed at the end is
    // the one split, wherever the path's upper folders have gone meanwhile.
    std::unique_ptr<FileSource> source;
    NameInFolder sourceName;
    FileIdentity identity{};
    unsigned attributes = 0;
    std::uint64_t sourceSize = 0;
    // The fragment folder, held: every later look, create and removal goes through it, so a
    // folder swapped for a link meanwhile cannot send a file elsewhere or take one from there.
    UniqueFd folder;
    std::optional<SetLock> lock;
    std::uint64_t fragmentSize = 0;
    int width = 0;
    std::uint64_t count = 0;
    std::uint32_t recovery = 0; // recovery slices, 0 for none
    bool checksums = false;
    bool removeSource = false;
    SplitKept resume;
};

// Opens and checks the source, shapes the set, asks about what stands in its way and takes
// its lock; a resume proves what it keeps. Nothing when the job ends here, the user told.
std::optional<SplitPlan> PlanSplit(Job& job, SplitPolicy& policy);

// The resume step of the plan: reads the set's record, refuses one of another source, and
// proves the fragments found, by the record's SHA-256 and then against the source; then
// clears away what the interrupted split wrote beyond them. False when the job ends here.
bool PlanSplitResume(Job& job, SplitPolicy& policy, SplitPlan& plan);

} // namespace ravelin
