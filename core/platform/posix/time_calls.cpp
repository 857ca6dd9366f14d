// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/time_calls.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace ravelin::platform {

// Converts between seconds and UTC fields, untouched by the local time zone, and sets file times
// through futimens.
bool UtcOf(std::time_t seconds, std::tm& utc) {
    return ::gmtime_r(&seconds, &utc) != nullptr;
}

std::time_t SecondsOfUtc(std::tm& utc) {
    return ::timegm(&utc);
}

int SetModifiedTime(NativeHandle file, const struct timespec& modified) {
    // futimens takes the access time first, then the modification time.
    const struct timespec times[2] = {{0, UTIME_OMIT}, modified};
    return ::futimens(file, times) == 0 ? 0 : errno;
}

} // namespace ravelin::platform
