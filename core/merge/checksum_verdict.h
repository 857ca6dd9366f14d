// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/checksum_file.h"
#include "core/checksum/fragment_sum_list.h"
#include "core/job/job.h"

namespace ravelin {

// Tells the user that the checksum file could not be read (any result of
// ReadControlSumFile but Done); ends the job when a Stop has been confirmed meanwhile.
void ReportChecksumFileError(Job& job, ChecksumFileResult result);

// Compares the pairs of the checksum file, `stored`, with those computed while the fragments
// were appended, and tells the user the outcome: equal, the fragments that differ, or counts
// that differ. Changes nothing on disk. A Stop confirmed meanwhile kept the verdict from the
// user, so the job then ends as not finished.
// `extraLine`, when given, is one more line of the box that says the sums are equal; true
// when that box was shown.
bool ReportChecksumVerdict(Job& job, const FragmentSumList& stored, const FragmentSumList& computed,
                           const std::string& extraLine = {});

} // namespace ravelin
