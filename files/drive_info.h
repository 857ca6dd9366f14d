// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace ravelin {

// Free bytes for an unprivileged writer on the file system that holds path (or its nearest
// existing parent), capped at 4,294,967,295; 0 when it cannot be read.
std::uint64_t DiskFreeBytes(const std::string& path);

// True when path lies on a removable disk: a USB stick, an SD card, a floppy, or a mount
// under /media or /run/media. tmpfs, loop images and fixed disks are not removable.
bool IsRemovableDrive(const std::string& path);

} // namespace ravelin
