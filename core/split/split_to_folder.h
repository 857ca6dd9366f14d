// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace ravelin {

class Job;

// Cuts the job's source into fragments of its fragmentSize bytes in the fragment folder, with
// the checksum file and the removal of the source on request. A worker body for RunWorker.
void SplitToFolder(Job& job);

} // namespace ravelin
