// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace ravelin {

class Job;

// Rebuilds the job's source from its fragments in the fragment folder, with verification
// against the checksum file on request. A worker body for RunWorker.
void MergeFromFolder(Job& job);

} // namespace ravelin
