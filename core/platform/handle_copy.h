// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_handle.h"

namespace ravelin::platform {

// A second handle on the very file `file` holds, for a reader that closes its own: 0, or the
// error as an errno value.
int CopyHandle(NativeHandle file, FileHandle& copy);

} // namespace ravelin::platform
