// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_io.h"

#include <cstdint>
#include <string>

namespace ravelin {

// New files in one folder, made durable together: nothing may be removed that they replace
// before every one of them, and their names, are on the disk. A flush of each file as it
// closes makes the disk commit its journal once per file, and every create after it waits for
// that commit: 15 times the job's own time at 100,000 small fragments. Instead one flush of the
// folder's file system at the end covers them all, followed by the folder's own. Files of a
// MiB or more start their write-back as they close, so that the disk works while the job goes
// on (a tenth off a split of 1 GiB with removal); smaller ones wait for the flush, which writes
// them together: started one by one, as separate writes of a page or a few, 100,000 fragments
// of 1 KB took half as long again, and fragments of 64 KB a tenth longer.
class DurableGroup {
  public:
    static constexpr std::uint64_t EarlyWriteBackFrom = 1u << 20;

    // Opens the folder before any file is written: the file system's write errors from then
    // on are the ones Finish reports. `length` is that of the group's files.
    void Open(const std::string& folder, std::uint64_t length);
    // The file open as `fd` is complete: a large one's write-back starts, without waiting.
    void Closing(int fd);
    // Waits until every file of the group and the folder's entries are on the disk. 0, or the
    // error number of the first failure of the group.
    int Finish();

  private:
    UniqueFd folder_;
    bool early_ = false; // write-back starts as each file closes
    int error_ = 0;
};

} // namespace ravelin
