// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace ravelin {

class Job;

// The width of the fragment numbers of a stream cut into `fragmentSize` pieces where
// `freeBytes` are free: enough for every fragment the folder's file system can hold, so that
// a set never changes width halfway for want of digits.
int StreamFragmentWidth(std::uint64_t freeBytes, std::uint64_t fragmentSize);

// Cuts standard input, a pipe read once, into fragments of the job's fragmentSize bytes in the
// fragment folder, named after the description's fragmentBase, with the checksum file and the
// manifest of the whole stream on request. The count is known only at the end, so the numbers
// have the description's digits, or StreamFragmentWidth of the folder. A worker body for
// RunWorker.
void SplitFromStream(Job& job);

} // namespace ravelin
