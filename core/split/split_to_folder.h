// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/transfer_buffer.h"

#include <cstddef>

namespace ravelin {

class Job;

// The split's block: without checksums the kernel copies the merge's large block at a time,
// for the same reason; with them every byte comes into the job's buffer in blocks that stay
// in the processor's cache. Fragment sizes are whole KB, so every chunk but the source's last
// still ends at a multiple of 1,024 bytes of its fragment, as the checksum pair needs. A Stop
// acts within one block.
inline constexpr std::size_t SplitBlockSize = LargeBlockSize;
constexpr std::size_t SplitBlockFor(bool checksums) {
    return checksums ? ChecksumBlockSize : SplitBlockSize;
}

// Cuts the job's source into fragments of its fragmentSize bytes in the fragment folder, with
// the checksum file and the removal of the source on request. A worker body for RunWorker.
void SplitToFolder(Job& job);

} // namespace ravelin
