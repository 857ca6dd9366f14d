// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace ravelin {

class Job;

// Spreads the job's source over removable disks swapped in one drive, each fragment filling
// its disk. A worker body for RunWorker.
void SplitToDisks(Job& job);

} // namespace ravelin
