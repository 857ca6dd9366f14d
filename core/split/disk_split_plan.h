// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/disk_presence.h"
#include "core/files/file_kind.h"
#include "core/split/disk_split_record.h"
#include "core/transfer/file_source.h"
#include "core/transfer/stream_source.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace ravelin {

class DiskSink;
class DiskSplitPolicy;
class Job;

// A split across removable disks, as its plan leaves it: the source open, the record of an
// earlier split taken up or not, the first disk asked for and its drive learned.
struct DiskSplitPlan {
    // Standard input is read once, its length known only at its end: the prompts do not tell
    // what is left, and the last fragment gets the bits a new file gets here.
    bool stream = false;
    std::unique_ptr<FileSource> file;
    std::unique_ptr<StreamSource> piped;
    Source* source = nullptr; // the one of the two
    // Of a file: held from the plan on, so that the source removed at the end is the one
    // split, wherever the path's upper folders have gone meanwhile.
    NameInFolder sourceName;
    FileIdentity identity{};
    unsigned attributes = 0;
    std::uint64_t sourceSize = 0;
    int width = 0;
    bool checksums = false;
    bool recovery = false;
    // A split of a file (not of a stream) keeps a record that a resume takes up.
    std::optional<DiskSplitRecord> record;
    std::uint64_t kept = 0;      // fragments 1 to `kept` stay on their disks
    std::uint64_t keptBytes = 0; // their bytes
    // Everything was on its disks but the checksum file: the resume asks for the last disk.
    bool allKept = false;
    // The disk in the drive at the first prompt, or the drive the user confirmed.
    DiskPresence drive;
};

// Opens the source, decides the resume and asks for the first disk, naming fragment 1's file
// in `sink`. Nothing when the job ends here, the user told.
std::optional<DiskSplitPlan> PlanDiskSplit(Job& job, DiskSplitPolicy& policy, DiskSink& sink);

// The resume step of the plan: whether the record of an earlier split of this source is
// taken up (with --resume, or by the user's answer) and what it keeps; a record of another
// set or size is refused with --resume. False when the job ends here.
bool PlanDiskResume(Job& job, DiskSplitPolicy& policy, DiskSplitPlan& plan);

} // namespace ravelin
