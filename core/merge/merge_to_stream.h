// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace ravelin {

class Job;

// Joins the set named by the description's fragmentBase in the fragment folder onto standard
// output. With checksums, each fragment is checked against the checksum file and the manifest
// before any of its bytes go out, and the output stops before the first that fails; a reader
// at the other end of a pipe then has exactly the fragments before it, and the job fails. A
// worker body for RunWorker.
void MergeToStream(Job& job);

} // namespace ravelin
