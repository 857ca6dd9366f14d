// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace ravelin {

class Job;

// Checks the fragments of the job's source in the fragment folder without joining them: reads each
// once, writes nothing, and tells in one box every fragment that is missing, extra, of the wrong
// size, or differs from the checksum file or the SHA-256 manifest. A worker body for RunWorker.
void VerifyFromFolder(Job& job);

} // namespace ravelin
