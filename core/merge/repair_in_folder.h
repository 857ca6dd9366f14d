// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace ravelin {

class Job;

// Rebuilds the missing and damaged fragments of the job's set in the fragment folder from its
// recovery files, the set locked as a merge locks it, and tells in one box what came back or
// why nothing changed. A worker body for RunWorker.
void RepairInFolder(Job& job);

} // namespace ravelin
