// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/fragment_sum.h"
#include "core/checksum/hash_pipeline.h"
#include "core/files/file_io.h"
#include "core/job/job.h"

#include <cstdint>
#include <string>

namespace ravelin {

// Appends the whole fragment open as `fragment` to `target`, at the target's file position,
// a block at a time through the job's buffer, folding every block written into `sum` when the
// job's checksum option is on (the caller starts `sum` at zero). Before every write the job pauses
// while a confirmation is open and gives up once a Stop has been confirmed. A failed read of the
// fragment and a failed write of the target are told apart and each may be tried again; a write
// that stored part of a block goes on with the rest of it, so no byte is lost or stored twice.
//
// `number` names the fragment in the read-error question. With showProgress the blocks are
// of 65,536 bytes and the fragment's progress is shown after every one, counting
// `bytesBefore` as already appended; without it they are of LargeBlockSize, or of
// ChecksumBlockSize with the checksum option.
//
// True when the whole fragment has been appended; false when the job must end (the user gave
// up on a failed read or write, or a Stop was confirmed). The caller closes the files.
// With the checksum option and `hashes`, every block written is handed to them too (the
// caller ends the fragment there). `length` is the fragment's length when the caller took it
// from the descriptor already (UnknownLength: it is taken here); either way a fragment that
// grows or shrinks while it is read is copied to its end as it is then.
inline constexpr std::uint64_t UnknownLength = ~std::uint64_t{0};
bool AppendFragment(Job& job, int fragment, int target, FragmentSum& sum, std::uint64_t bytesBefore,
                    std::uint64_t number, bool showProgress, HashPipeline* hashes = nullptr,
                    std::uint64_t length = UnknownLength);

} // namespace ravelin
