// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/drive_info.h"
#include "core/platform/drives.h"
#include "core/platform/signals.h"

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ravelin {

// Which mounts count as a removable disk that the user may have put in.
using MountRule = std::function<bool(const drive::MountEntry&)>;

// The rule the prompts follow the desktop's mounts by: a removable block device, or a real
// disk mounted where desktops mount what is plugged in. Tests that use tmpfs disks, which are
// never removable, put in a rule of their own; null puts back the system's. Set it only while
// no job runs.
void SetRemovableMountRule(MountRule rule);
MountRule RemovableMountRule();

// Watches the mount table from a thread of its own for as long as it lives. When exactly one
// new removable file system has been mounted since the watch began, and `driveEmpty` says that
// the drive holds no disk, `found` gets its mount point; when that stops being so after a
// mount point was given, `found` gets "". Both callbacks run on the watch's thread. The table
// is read again only when the system marks it changed (Linux), or once a second when it
// differs (Windows).
class MountWatch {
  public:
    MountWatch(MountRule removable, std::function<bool()> driveEmpty,
               std::function<void(const std::string&)> found,
               std::string table = "/proc/self/mountinfo");
    ~MountWatch();
    MountWatch(const MountWatch&) = delete;
    MountWatch& operator=(const MountWatch&) = delete;

  private:
    void Run(std::vector<std::string> baseline);

    MountRule removable_;
    std::function<bool()> driveEmpty_;
    std::function<void(const std::string&)> found_;
    platform::MountTable table_;
    platform::Waker wake_; // ends the watch
    std::thread thread_;
};

} // namespace ravelin
