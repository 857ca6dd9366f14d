// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_handle.h"

#include <string>

namespace ravelin::platform {

// The calls of a job's fragment reads and of its target, beside byte_io.h's. Each gives 0 or
// an error as an errno value; ENOSYS where the system has no such thing.

// The file is to be read from start to end: the system may read far ahead of the reader.
int ReadAheadFar(NativeHandle file);

// Opens the existing file `name` in `folder` (a held folder, or WorkingFolder() for a path)
// for writing at its start, never waiting at the open; a link there is refused with ELOOP.
int OpenToWriteAt(NativeHandle folder, const std::string& name, FileHandle& opened);

} // namespace ravelin::platform
