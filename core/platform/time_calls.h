// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_handle.h"

#include <ctime>

namespace ravelin::platform {

// The calendar in UTC, both ways, and a file's modification time. Errors as errno values.

// False when the system cannot give that second as a date.
bool UtcOf(std::time_t seconds, std::tm& utc);
// The second `utc` names, its fields rolled over into range as the C library does; -1 where
// the date cannot be told (as for the second before 1970, which the caller tells apart by
// reading it back through UtcOf).
std::time_t SecondsOfUtc(std::tm& utc);
// Sets the modification time of the file open as `file`, leaving its access time as it is.
int SetModifiedTime(NativeHandle file, const struct timespec& modified);

} // namespace ravelin::platform
