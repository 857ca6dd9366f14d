// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_handle.h"
#include "core/platform/signals.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace ravelin::platform {

// The volume a path lies on, following links as an open does: its device number (a volume's
// serial number on Windows), split into the block device's major:minor on Linux (0:0 on
// Windows). 0 or an errno value.
struct VolumeOfPath {
    std::uint64_t volume = 0;
    unsigned major = 0;
    unsigned minor = 0;
};
int VolumeOf(const std::string& path, VolumeOfPath& where);

// The block device a device file such as /dev/sdb1 stands for. ENOTBLK when it is none;
// ENOSYS on Windows, which names volumes otherwise.
int BlockDeviceAt(const std::string& deviceFile, unsigned& major, unsigned& minor);

// What an unprivileged writer may still put on the file system that holds `path`: `blocks` of
// `blockSize` bytes (on Windows bytes, of size 1).
int FreeSpaceAt(const std::string& path, std::uint64_t& blocks, std::uint64_t& blockSize);

// What the system says of a drive, where it says it at all: Windows tells the kind of each
// drive letter; Linux tells nothing here (Unknown), its block devices tell in sysfs.
enum class DriveType { Unknown, Removable, Fixed, Remote, Optical, RamDisk };
DriveType DriveTypeOf(const std::string& mountPoint);

enum class TableWait { Changed, Woken, TimedOut };

// The table of mounted file systems, in the lines of Linux's /proc/self/mountinfo ("id parent
// major:minor root mount-point options - type source options"). On Windows each drive letter
// with a volume in it is one line, "E:" its mount point, its volume serial number as 0:serial,
// so that a disk put in its place is a new mount, and `source` is ignored.
class MountTable {
  public:
    explicit MountTable(const std::string& source = "/proc/self/mountinfo");
    bool Valid() const;
    // The table as it is now; 0 or an errno value.
    int Read(std::string& text);
    // Until the table has changed since the last Read, `waker` is woken, or `limit` passes (a
    // negative one waits as long as it takes). Linux marks a change of mountinfo itself;
    // Windows is looked at every second.
    TableWait WaitForChange(const Waker& waker, std::chrono::milliseconds limit);

  private:
    FileHandle table_;
    std::string last_; // what Read gave last (Windows: the poll compares with it)
};

} // namespace ravelin::platform

namespace ravelin::platform {

// Takes the disk mounted at `mountPoint` ("E:") out of the drive once what was written is on
// it: nothing else may hold a file open there. 0, EBUSY while something does, or another
// errno value. ENOSYS on Linux, where the window asks UDisks2 instead: it unmounts as the
// user, with the desktop's consent, which a program of its own could only do as root.
int EjectDrive(const std::string& mountPoint);

// The steps of an eject, each 0 or an errno value, apart from the calls that make them, so
// that their order and what a failure leaves can be tried without a drive.
struct EjectCalls {
    std::function<int()> lock;         // no one else may open the volume
    std::function<int()> dismount;     // the file system writes out what it holds, then lets go
    std::function<int()> allowRemoval; // undoes a program's hold on the medium
    std::function<int()> eject;        // the drive gives out the medium
    std::function<void()> pause;       // between tries of the lock
};
inline constexpr int EjectLockTries = 20;
// Locks (tried up to EjectLockTries times: a virus scanner or the shell often holds the
// volume for a moment), dismounts, allows removal and ejects, in that order; the first step
// that fails ends it with its error, a lock never taken with EBUSY.
int EjectInSteps(const EjectCalls& calls);

} // namespace ravelin::platform
