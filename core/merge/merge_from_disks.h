// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace ravelin {

class Job;

// Rebuilds the job's source from fragments on removable disks that the user inserts one
// after another. A worker body for RunWorker.
void MergeFromDisks(Job& job);

// Checks a set on removable disks without joining it: asks for the disks one after another
// as the merge does, reads every fragment once, writes nothing, then reads the checksum file
// and the manifest beside it and tells in one box what is missing, extra or differs.
void VerifyFromDisks(Job& job);

} // namespace ravelin
