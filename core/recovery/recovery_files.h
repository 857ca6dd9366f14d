// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_handle.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ravelin {

// The most memory the recovery slices and the fragments' stripes being read may take. Where
// K fragment-sized slices do not fit, the fragments are read a byte range (a stripe) at a
// time and every slice is computed stripe by stripe.
inline constexpr std::uint64_t RecoveryMemoryBound = std::uint64_t{1} << 30;

struct RecoveryOptions {
    // Recovery slices, one fragment's worth each: any `slices` lost fragments can be rebuilt.
    std::uint32_t slices = 0;
    std::uint64_t memoryBound = RecoveryMemoryBound;
    // Threads reading, hashing and computing; 0: one a processor this process may run on,
    // at most 8.
    unsigned threads = 0;
    // Flush every file to the disk before returning: where the source is removed after.
    bool flush = false;
    // Asked between two rounds of reading: true ends the work with ECANCELED, no file left.
    std::function<bool()> stopped;
};

// What writing the recovery files came to: `error` 0, or the error number of the call that
// failed on `file`.
struct RecoveryResult {
    int error = 0;
    std::string file;
    std::vector<std::string> written; // NAME.par2 first, then the volumes
};

// Writes NAME.par2 and NAME.volXX+YY.par2 in the folder `folderFd` from the fragments named
// (files in that folder, in the set's order), each fragment one file of the PAR2 set and one
// slice of it. Reads every fragment once: where the slices and the stripes being read do not
// fit the memory bound, a stripe of every slice is computed at a time, from that stripe of
// every fragment.
RecoveryResult WriteRecoveryFiles(platform::NativeHandle folderFd, const std::string& base,
                                  const std::vector<std::string>& fragments,
                                  const RecoveryOptions& options);

} // namespace ravelin

namespace ravelin {

// The recovery slices a split of `fragments` fragments writes for K (or K%, rounded up, at
// least 1); 0 when none were asked for.
std::uint32_t RecoverySliceCount(std::uint32_t k, bool percent, std::uint64_t fragments);

} // namespace ravelin
