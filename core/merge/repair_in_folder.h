// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace ravelin {

class Job;

// Rebuilds the missing and damaged fragments of the job's set in the fragment folder from its
// recovery files, the set locked as a merge locks it, and tells in one box what came back or
// why nothing changed. A worker body for RunWorker.
void RepairInFolder(Job& job);

// The same repair for a front end that tells in lines, the terminal's: nothing is asked, and
// what the repair has to say is in the outcome's `lines` ("NAME: text"), for the front end to
// say at its end; a set another job holds is refused, however the lock was refused.
void RepairTellingInLines(Job& job);

} // namespace ravelin
