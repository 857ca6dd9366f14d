// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/control/dialog_fields.h"

#include "core/control/command_line.h"

namespace ravelin {

namespace {

// The size box gives at most this many characters; a longer entry (one added from the command
// line) is refused rather than read cut short.
constexpr std::size_t MaxSizeTextLength = 9;

// The size list's entry for removable disks swapped in one drive.
const std::string RemovableDisksEntry = "Floppy";

JobDescription DescriptionOf(const DialogFields& fields, JobKind kind) {
    JobDescription description;
    description.kind = kind;
    (kind == JobKind::Merge ? description.target : description.source) = fields.fileText;
    description.folder = fields.folderText;
    description.fragmentWidth = fields.fragmentWidth;
    description.exactWidth = fields.exactWidth;
    description.removeInputs = fields.removeSource;
    description.resume = fields.resume;
    description.offerResumeAfterGap = fields.offerResumeAfterGap;
    description.offerRepair = fields.offerRepair;
    description.checksums = fields.calculateChecksums || fields.recoverySlices > 0;
    description.recoverySlices = fields.recoverySlices;
    description.recoveryPercent = fields.recoveryPercent;
    description.existing = fields.existing;
    // Only "Floppy" exactly: any other text is a size, which a merge or verify ignores.
    description.removableDisks = fields.sizeText == RemovableDisksEntry;
    return description;
}

} // namespace

DialogReading ReadDialog(const DialogFields& fields, JobKind kind) {
    DialogReading reading{DescriptionOf(fields, kind), std::nullopt};
    if (kind != JobKind::Split || reading.description.removableDisks) return reading;
    const std::uint64_t sizeKB =
        fields.sizeText.size() <= MaxSizeTextLength ? ReadLeadingUnsigned(fields.sizeText) : 0;
    if (sizeKB == 0)
        reading.refusal = SizeRefusal();
    else
        reading.description.fragmentSize = sizeKB << 10;
    return reading;
}

StartResult StartFromDialog(OperationControl& jobs, JobKind kind, const DialogFields& fields) {
    const DialogReading reading = ReadDialog(fields, kind);
    if (reading.refusal) return jobs.Refuse(*reading.refusal);
    switch (kind) {
    case JobKind::Split:
        return jobs.StartSplit(reading.description);
    case JobKind::Merge:
        return jobs.StartMerge(reading.description);
    case JobKind::Verify:
        return jobs.StartVerify(reading.description);
    case JobKind::Repair:
        break; // no box starts a repair: the window's comes from a verify's box
    }
    return StartResult::NoThread;
}

} // namespace ravelin
