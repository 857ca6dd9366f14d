// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace ravelin {

class Job;

// Spreads the job's source over removable disks swapped in one drive, each fragment filling
// its disk. A worker body for RunWorker.
void SplitToDisks(Job& job);

// True when a failed write means "this disk takes no more of this fragment": the device or
// the user's quota is full, or the file has reached the largest size its file system allows
// (4 GiB - 1 on FAT).
bool MeansDiskFull(int error);

} // namespace ravelin
