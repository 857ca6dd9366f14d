// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/job.h"

#include <cstddef>

namespace ravelin {

// The blocks through which every split and merge copies, in the job's own buffer
// (Job::Buffer). The transfer block is the unit of work: chunk boundaries, progress reports
// and stop checks fall on it.
inline constexpr std::size_t TransferBufferSize = 65536;

// The block of a merge that shows no progress inside a fragment. Every read, write or kernel
// copy has a fixed cost of its own, and at 64 KiB a call it kept the merge behind `cat`, which
// copies a file in one call; at 1 MiB that cost is gone, while a Stop still takes effect
// within a millisecond when the fragments are in the page cache (some 10 ms from a slow
// disk). The job's buffer is large enough for it.
inline constexpr std::size_t LargeBlockSize = 16 * TransferBufferSize;

// The block of a split or merge with checksums, whose bytes come into the buffer, are summed
// there and go out again. The buffer is read three times over, so it must stay in the
// processor's cache between them: at 1 MiB it spilled from a core's 512 KiB, and the checksum
// cost two thirds of the plain job's time, with runs of the merge twice as long as others; at
// 256 KiB it cost a fifth, in steady runs. A Stop still acts within a quarter of a
// millisecond in the page cache.
inline constexpr std::size_t ChecksumBlockSize = 4 * TransferBufferSize;

static_assert(LargeBlockSize <= JobBufferSize && ChecksumBlockSize <= JobBufferSize &&
                  TransferBufferSize <= JobBufferSize,
              "every block a job moves at once fits the job's buffer");

} // namespace ravelin
