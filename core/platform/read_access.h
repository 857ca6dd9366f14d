// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_handle.h"

#include <string>

namespace ravelin::platform {

// 0 when this process may read the file at `name` in `folder` (a held folder, or
// WorkingFolder() for a path), links followed; else the reason as an errno value.
int CanReadAt(NativeHandle folder, const std::string& name);

} // namespace ravelin::platform
