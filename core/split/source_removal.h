// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_kind.h"
#include "core/job/job.h"

#include <string>

namespace ravelin {

// Removes the source of a finished split with the remove option. `error` is 0 when every
// fragment is safely on its disk, else the error number of the flush that failed; then the
// source stays. It stays as well when the path no longer names the file that was split as it
// was read (another file renamed onto it, bytes appended or written meanwhile): what is there
// now was never cut. Each refusal and a failed removal is told in the "Can't remove the
// source file" box, and a source that stays keeps its permission bits. A Stop confirmed while
// the box was open ends the job. True when the source is gone.
bool RemoveSplitSource(Job& job, const std::string& path, const FileIdentity& split, int error);

} // namespace ravelin
