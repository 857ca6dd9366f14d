// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/volume_space.h"

#include <cerrno>
#include <sys/statvfs.h>

namespace ravelin::platform {

// Multiplies the blocks open to unprivileged users by the fragment size: 1000 blocks of 4096 bytes
// give 4'096'000 free.
int SpaceOfVolume(NativeHandle folder, VolumeSpace& space) {
    struct statvfs info {};
    if (::fstatvfs(folder, &info) != 0) return errno;
    space.free = std::uint64_t{info.f_bavail} * info.f_frsize;
    space.unit = info.f_frsize;
    return 0;
}

} // namespace ravelin::platform
