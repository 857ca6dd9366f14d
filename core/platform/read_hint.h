// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_handle.h"

namespace ravelin::platform {

// Tells the system the file open as `file` is to be read from start to end, for a deeper
// read-ahead: 0, or the error as an errno value. Only a hint: where the system takes none
// (Windows, whose handles say so when opened), nothing is done.
int HintSequentialReading(NativeHandle file);

} // namespace ravelin::platform
