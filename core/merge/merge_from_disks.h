// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace ravelin {

// Rebuilds JobSettings.SourcePath from fragments on removable disks that the user inserts one
// after another. A worker body for RunWorker.
void MergeFromDisks();

// Checks a set on removable disks without joining it: asks for the disks one after another
// as the merge does, reads every fragment once, writes nothing, then reads the checksum file
// and the manifest beside it and tells in one box what is missing, extra or differs.
void VerifyFromDisks();

} // namespace ravelin
