// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_handle.h"

#include <cstddef>
#include <string>
#include <vector>

namespace ravelin {

// The names in a folder, as one listing found them.
struct FolderListing {
    std::vector<std::string> names; // in the order the folder gave them, "." and ".." left out
    // 0, or why the listing is not whole: the error of the open or of a read, or E2BIG when
    // the folder held more names than the listing takes.
    int error = 0;
};

// More names than any set's folder holds, few enough that a folder filled to hurt a job
// costs it a bounded amount of memory.
inline constexpr std::size_t MostFolderNames = 1'000'000;

// Lists the folder held as `folder` (an O_PATH descriptor will do): names only, nothing
// followed or opened. A descriptor of its own reads it, so that the held one and its offset
// stay as they are and two listings of one folder never share a position. Past `most` names
// the listing stops with E2BIG and the names so far.
FolderListing ListFolder(platform::NativeHandle folder, std::size_t most = MostFolderNames);

} // namespace ravelin
