// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_handle.h"

namespace ravelin::platform {

// A second handle of the same open file, owned by `copy`, for a reader that closes what it is
// given while the first stays open: both share the file's position, as one open file does.
// 0, or the error as an errno value.
int CopyHandle(NativeHandle file, FileHandle& copy);

} // namespace ravelin::platform
