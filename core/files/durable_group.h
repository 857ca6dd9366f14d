// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_io.h"

#include <cstdint>
#include <string>

namespace ravelin {

// New files in one folder, made durable together: nothing may be removed that they replace
// before every one of them, and their names, are on the disk. One flush of the folder's file
// system at the end covers them all, followed by the folder's own; a flush per file would make
// the disk commit its journal once per file, and every create after it wait for that commit.
// Files of EarlyWriteBackFrom bytes or more start their write-back as they close, so that the
// disk works while the job goes on; smaller ones wait for the flush, which writes them together.
class DurableGroup {
  public:
    static constexpr std::uint64_t EarlyWriteBackFrom = 1u << 20;

    // Takes the folder held as `folder` (a copy of its descriptor) before any file is written: the
    // file system's write errors from then on are the ones Finish reports. `length` is that of the
    // group's files.
    void Open(platform::NativeHandle folder, std::uint64_t length);
    // The file open as `fd` is complete: a large one's write-back starts, without waiting.
    void Closing(platform::NativeHandle fd);
    // Waits until every file of the group and the folder's entries are on the disk. 0, or the
    // error number of the first failure of the group.
    int Finish();

  private:
    UniqueFd folder_;
    bool early_ = false; // write-back starts as each file closes
    int error_ = 0;
};

} // namespace ravelin
