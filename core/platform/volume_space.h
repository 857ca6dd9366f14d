// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_handle.h"

#include <cstdint>

namespace ravelin::platform {

// What the file system of the folder held as `folder` still takes: the bytes an unprivileged
// writer may put there, and the unit it hands them out in (a file takes whole units), so that
// a writer can tell how many files of a size fit. 0, or an errno value.
struct VolumeSpace {
    std::uint64_t free = 0;
    std::uint64_t unit = 0;
};
int SpaceOfVolume(NativeHandle folder, VolumeSpace& space);

} // namespace ravelin::platform
