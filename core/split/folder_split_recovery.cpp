// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/folder_split_recovery.h"

#include "core/files/fragment_names.h"
#include "core/job/front_end.h"
#include "core/job/job.h"

#include <vector>

namespace ravelin {

// Rebuilds the fragment names from the set's base name, width and count instead of listing the
// folder, and hands them to WriteRecoveryFiles, whose result goes back to the caller unchanged.
RecoveryResult SaveRecoveryInFolder(Job& job, platform::NativeHandle folder,
                                    const std::string& base, int width, std::uint64_t count,
                                    std::uint32_t slices, bool flush) {
    std::vector<std::string> names;
    // Fragments count from 1 up to and including `count`; a count of 0 leaves the list empty.
    for (std::uint64_t n = 1; n <= count; ++n)
        names.push_back(FragmentNameInFolder(base, n, width));
    RecoveryOptions options;
    options.slices = slices;
    options.flush = flush;
    options.stopped = [&job] { return job.Control().PauseAndCheckStop(); };
    Window().SetStatusText("Computing the recovery data...");
    return WriteRecoveryFiles(folder, base, names, options);
}

} // namespace ravelin
