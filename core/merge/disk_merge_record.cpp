// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/disk_merge_record.h"

#include "core/checksum/fragment_record.h"
#include "core/files/file_kind.h"
#include "core/files/partial_record.h"
#include "core/files/state_folder.h"
#include "core/platform/file_calls.h"

#include <sys/stat.h>

namespace ravelin {

// Looks up, rewrites and removes the record of a merge, filed under a name made from the target
// file's identity. The constructor only reads: it fills recorded_, which Matches and StartSums
// then use, before Begin replaces the record on disk. Where there is no target or no state folder,
// name_ stays empty, and Begin and Remove test for that before they touch an old record.
DiskMergeRecord::DiskMergeRecord(const std::string& target) {
    struct stat info {};
    if (platform::StatAt(platform::WorkingFolder(), target, false, info) != 0 ||
        !S_ISREG(info.st_mode))
        return;
    int error = 0;
    folder_ = OpenStateFolder(false, error);
    if (!folder_.valid()) return;
    name_ = DiskJobRecordName("merge", IdentityOf(info));
    PartialRecord found;
    found_ = PartialRecord::Read(folder_.get(), name_, found, true,
                                 MostDiskRecordLines(static_cast<std::uint64_t>(info.st_size))) &&
             ParseMergeRecord(found.lines, recorded_) && recorded_.onDisks;
    // A failed parse, or a record without onDisks, can leave values behind; clearing them keeps a
    // half-read record from being resumed.
    if (!found_) recorded_ = MergeRecord{};
}

bool DiskMergeRecord::Matches(const std::string& base, int width, bool checksums) const {
    return found_ && recorded_.setName == base && recorded_.width == width &&
           recorded_.checksums == checksums;
}

void DiskMergeRecord::StartSums(std::uint64_t kept, FragmentSumList& pairs,
                                std::optional<HashPipeline::Start>& start) const {
    // Returning here leaves pairs and start as the caller passed them.
    if (kept == 0 || !recorded_.checksums) return;
    start = TakeUpSums(recorded_.fragments, kept, pairs);
}

// The old record goes under its old name before name_ is overwritten, or it would stay behind when
// the target is another file now. Its fragments are still in recorded_.
platform::NativeHandle DiskMergeRecord::Begin(platform::NativeHandle target,
                                              const std::string& base, int width, bool checksums,
                                              std::uint64_t kept) {
    struct stat info {};
    int error = 0;
    if (platform::StatOf(target, info) != 0) return platform::FileHandle::Invalid();
    // The target may be a new file by now: the record goes by the one the merge writes.
    if (folder_.valid() && !name_.empty()) PartialRecord::Remove(folder_.get(), name_);
    if (!folder_.valid()) folder_ = OpenStateFolder(true, error);
    if (!folder_.valid()) return platform::FileHandle::Invalid();
    name_ = DiskJobRecordName("merge", IdentityOf(info));
    PartialRecord record;
    record.merge = true;
    record.lines = DiskMergeRecordHead(base, width, checksums);
    for (std::uint64_t n = 1; n <= kept && n <= recorded_.fragments.size(); ++n)
        record.lines.push_back(
            FragmentRecordLine(n, recorded_.fragments[static_cast<std::size_t>(n - 1)]));
    if (record.Write(folder_.get(), name_, true, &file_) != 0)
        return platform::FileHandle::Invalid();
    // file_ stays the owner, so the caller must not close this handle, which ends with Remove or
    // with this object.
    return file_.get();
}

void DiskMergeRecord::Remove() {
    file_.reset();
    if (folder_.valid() && !name_.empty()) PartialRecord::Remove(folder_.get(), name_);
}

} // namespace ravelin
