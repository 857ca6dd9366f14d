// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_handle.h"
#include "core/recovery/recovery_files.h"

#include <cstdint>
#include <string>

namespace ravelin {

class Job;

// Writes the recovery files of a split's fragments 1 to `count`, named `base` at `width`
// digits, in the folder held as `folder`, once they are all written: `slices` recovery slices,
// each flushed where the source is to go after. A Stop ends the work between two rounds.
RecoveryResult SaveRecoveryInFolder(Job& job, platform::NativeHandle folder,
                                    const std::string& base, int width, std::uint64_t count,
                                    std::uint32_t slices, bool flush);

} // namespace ravelin
