// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_io.h"

#include <cstdint>
#include <string>

namespace ravelin {

// An empty file open for writing at path: an existing empty file is used as it is; a file
// with data, or one that cannot be opened, brings a Retry/Cancel question (for fragment
// `number`, or the target file of a merge when number is 0). Retry on a file with data
// deletes it and makes it anew. A symbolic link at path counts as a file with data and is
// never written through; a folder, pipe, device or socket is refused ("Not a regular file")
// and never removed. Invalid when the user gave up or a Stop was confirmed.
UniqueFd CreateOutputFile(const std::string& path, std::uint64_t number);

} // namespace ravelin
