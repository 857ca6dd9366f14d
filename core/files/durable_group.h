// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_io.h"

#include <string>

namespace ravelin {

// New files in one folder, made durable together: nothing may be removed that they replace
// before every one of them, and their names, are on the disk. A flush of each file as it
// closes makes the disk commit its journal once per file, and every create after it waits for
// that commit: 15 times the job's own time at 100,000 small fragments. Instead each file's
// write-back starts as it closes, so the disk works while the job goes on, and at the end one
// flush of the folder's file system covers them all, followed by the folder's own.
class DurableGroup {
  public:
    // Opens the folder before any file is written: the file system's write errors from then
    // on are the ones Finish reports.
    void Open(const std::string& folder);
    // The file open as `fd` is complete: its write-back starts, without waiting for it.
    void Closing(int fd);
    // Waits until every file of the group and the folder's entries are on the disk. 0, or the
    // error number of the first failure of the group.
    int Finish();

  private:
    UniqueFd folder_;
    int error_ = 0;
};

} // namespace ravelin
