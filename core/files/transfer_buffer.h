// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/job/job.h"

#include <cstddef>

namespace ravelin {

// The blocks through which every split and merge copies, in the job's own buffer
// (Job::Buffer). The transfer block is the unit of work: chunk boundaries, progress reports
// and stop checks fall on it.
inline constexpr std::size_t TransferBufferSize = 65536;

// The block of a merge that shows no progress inside a fragment: large enough that the fixed
// cost of each read, write or kernel copy no longer shows, small enough that a Stop still
// takes effect at once. The buffer is large enough for it.
inline constexpr std::size_t LargeBlockSize = 16 * TransferBufferSize;

// The block of a split or merge with checksums, whose bytes come into the buffer, are summed
// there and go out again: small enough to stay in a core's cache across the three passes.
inline constexpr std::size_t ChecksumBlockSize = 4 * TransferBufferSize;

static_assert(LargeBlockSize <= JobBufferSize && ChecksumBlockSize <= JobBufferSize &&
                  TransferBufferSize <= JobBufferSize,
              "every block a job moves at once fits the job's buffer");

} // namespace ravelin
