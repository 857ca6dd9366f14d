// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/checksum_verdict.h"

#include "core/checksum/checksum_file.h"
#include "core/job/ask_user.h"
#include "core/job/retry.h"
#include "core/job/stop_check.h"

namespace ravelin {

// Puts the outcome of a checksum check into message boxes: one function tells why the checksum
// file could not be read, the other compares stored with computed sums and picks one of three
// boxes, and both end the job on a confirmed Stop.
void ReportChecksumFileError(Job& job, ChecksumFileResult result) {
    TellOrEnd(job,
              Format("Error reading the file of checksums: \t\n%s", ChecksumFileErrorText(result)),
              ErrorCaption, MB_OK | MB_ICONHAND);
}

bool ReportChecksumVerdict(Job& job, const FragmentSumList& stored, const FragmentSumList& computed,
                           const std::string& extraLine) {
    std::string differing;
    // The sign picks the box: 0 is equal, above 0 means `differing` holds the fragments to list,
    // below 0 means the counts differ and `differing` is not shown.
    const long long first = CompareControlSums(stored, computed, differing);
    if (first == 0)
        AskUser(job,
                "   Check sums of the file fragments are equal \t\n   to check sums which were "
                "read from the file. \t" +
                    (extraLine.empty() ? std::string() : "\n" + extraLine),
                "Check result", MB_OK | MB_ICONASTERISK);
    else if (first > 0)
        AskUser(
            job,
            Format("   Ravelin found CRC error for fragments \t\n   No  %s \t", differing.c_str()),
            "WARNING!", MB_OK | MB_ICONHAND);
    else
        AskUser(job,
                "   The number of found fragments is not \t\n   equal to the number of stored "
                "checksums. \t",
                "WARNING!", MB_OK | MB_ICONHAND);
    // AskUser's answer is dropped above, so this flag alone shows a Stop here; it must be tested
    // before the result is returned.
    if (job.Control().cancelRequested) EndTheJob();
    return first == 0;
}

} // namespace ravelin
