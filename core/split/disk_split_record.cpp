// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/disk_split_record.h"

#include "core/checksum/fragment_record.h"
#include "core/files/partial_record.h"
#include "core/files/state_folder.h"

#include <cstdint>

namespace ravelin {

// Keeps the record that lets a stopped split be resumed, under a name derived from the source's
// identity in the state folder. Construction reads an earlier record, Matches tells whether it
// fits the split now asked for, and KeptBytes and StartSums give what a resume continues from.
// Begin then writes the record anew with the kept fragments, and Remove deletes it once the set is
// complete.
DiskSplitRecord::DiskSplitRecord(const FileIdentity& source)
    : name_(DiskJobRecordName("split", source)), source_(source) {
    int error = 0;
    folder_ = OpenStateFolder(false, error);
    if (!folder_.valid()) return;
    PartialRecord found;
    found_ = PartialRecord::Read(folder_.get(), name_, found, false,
                                 MostDiskRecordLines(static_cast<std::uint64_t>(source.size))) &&
             ParseSplitRecord(found.lines, recorded_) && recorded_.onDisks;
    // A failed parse may have filled part of `recorded_`; emptying it keeps stray fragments out of
    // KeptBytes, StartSums and Begin.
    if (!found_) {
        recorded_ = SplitRecord{};
        return;
    }
    recordedSize_ = found.sourceSize;
    recordedWidth_ = found.width;
}

bool DiskSplitRecord::Matches(const std::string& base, std::uint64_t size, int width,
                              bool checksums) const {
    // A record with checksums also serves a split without them, but not the reverse: the kept
    // fragments' sums would be lacking.
    return found_ && SameIdentity(recorded_.source, source_) && recorded_.setName == base &&
           recordedSize_ == size && recordedWidth_ == width && KeptBytes() <= size &&
           (recorded_.checksums || !checksums);
}

std::uint64_t DiskSplitRecord::KeptBytes() const {
    // Held at the most where lengths in a record someone edited would run past 64 bits: such a
    // record matches no source.
    std::uint64_t bytes = 0;
    for (const RecordedFragment& f : recorded_.fragments) {
        // Compared before adding, since the sum itself would wrap: with 10 bytes counted, a length
        // above UINT64_MAX - 10 stops here.
        if (f.length > UINT64_MAX - bytes) return UINT64_MAX;
        bytes += f.length;
    }
    return bytes;
}

void DiskSplitRecord::StartSums(FragmentSumList& pairs,
                                std::optional<HashPipeline::Start>& start) const {
    if (!recorded_.checksums || recorded_.fragments.empty()) return;
    start = TakeUpSums(recorded_.fragments, recorded_.fragments.size(), pairs);
}

bool DiskSplitRecord::Begin(const std::string& base, std::uint64_t size, int width, bool checksums,
                            std::uint64_t kept) {
    int error = 0;
    if (!folder_.valid()) folder_ = OpenStateFolder(true, error);
    if (!folder_.valid()) return false;
    PartialRecord record{size, 0, width, SplitRecordHead(source_, checksums, &base)};
    // Fragments count from 1 and the vector from 0; the second bound stops a `kept` larger than
    // the list from reading past its end.
    for (std::uint64_t n = 1; n <= kept && n <= recorded_.fragments.size(); ++n)
        record.lines.push_back(
            FragmentRecordLine(n, recorded_.fragments[static_cast<std::size_t>(n - 1)]));
    return record.Write(folder_.get(), name_, true, &file_) == 0;
}

void DiskSplitRecord::Remove() {
    file_.reset();
    // A record left behind only offers a resume of a set that is whole already.
    if (folder_.valid()) PartialRecord::Remove(folder_.get(), name_);
}

} // namespace ravelin
