// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/drives.h"

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace ravelin {

// The path itself when it exists, else its nearest existing parent, with its volume in
// `where`; empty when none exists. A disk job's fragment folder need not exist yet: its drive
// does.
std::string NearestExisting(std::string path, platform::VolumeOfPath& where);

// Free bytes for an unprivileged writer on the file system that holds path (or its nearest
// existing parent), capped at 4,294,967,295; 0 when it cannot be read.
std::uint64_t DiskFreeBytes(const std::string& path);

// True when path lies on a removable disk: a USB stick, an SD card, a floppy, or a mount
// under /media or /run/media. tmpfs, loop images and fixed disks are not removable.
bool IsRemovableDrive(const std::string& path);

// True when a failed write means "this disk takes no more of this fragment": the device or
// the user's quota is full, or the file has reached the largest size its file system allows
// (4 GiB - 1 on FAT).
bool MeansDiskFull(int error);

// The pieces of the two questions above, with the system's tables passed in, so that they
// can be tried against a made-up mount table and sysfs tree.
namespace drive {

inline constexpr std::uint64_t FreeBytesCap = 4'294'967'295u;

// blocks × blockSize, or the cap when that is larger; never overflows.
std::uint64_t CapFreeBytes(std::uint64_t blocks, std::uint64_t blockSize);

// One line of /proc/self/mountinfo, its escapes (\040 for a blank and the like) decoded.
struct MountEntry {
    int id = 0; // unique while it stays mounted; a disk mounted again gets a new one
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;
    std::string mountPoint;
    std::string fsType;
    std::string source;
};

// Undoes the kernel's octal escapes: \040 blank, \011 tab, \012 new line, \134 backslash.
std::string DecodeMountField(const std::string& field);

// The entries of a mountinfo table, in its order; malformed lines are skipped.
std::vector<MountEntry> ParseMountInfo(std::istream& in);

// The mount that holds `path` (absolute, symbolic links resolved): the longest mount point on
// the device major:minor that is path or one of its parents; the latest of equal ones, as it
// hides the others. Without a mount on that device, the longest mount point of any.
// Null when none matches.
const MountEntry* FindMount(const std::vector<MountEntry>& mounts, unsigned major, unsigned minor,
                            const std::string& path);

enum class BlockKind {
    None,      // no block device behind it (tmpfs, proc, overlay, a network file system)
    Loop,      // a loop image, or a mapping over loop images only
    Fixed,     // a disk that stays in the machine
    Removable, // removable flag, a USB disk or an SD card (not an eMMC chip)
};

// What the block device major:minor is, looked up under sysfsRoot ("/sys"): from a partition
// up to its disk, and through the slaves of device-mapper and RAID layers.
BlockKind ClassifyBlockDevice(const std::string& sysfsRoot, unsigned major, unsigned minor);

// The verdict for a mount of that kind at mountPoint: a removable device, or a real disk
// that is not a loop image mounted under /media/ or /run/media/.
bool CountsAsRemovable(BlockKind kind, const std::string& mountPoint);

struct SystemTables {
    std::string mountInfo = "/proc/self/mountinfo";
    std::string sysfs = "/sys";
};

// The verdict for one mount of the table, from the block device behind it.
bool IsRemovableMount(const MountEntry& mount, const SystemTables& tables);

// IsRemovableDrive against the given tables.
bool IsRemovableDriveIn(const std::string& path, const SystemTables& tables);

} // namespace drive
} // namespace ravelin
