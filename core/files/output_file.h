// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_io.h"
#include "core/job/job.h"

#include <cstdint>
#include <string>

namespace ravelin {

// An empty file open for writing at path: an existing empty file is used as it is; a file
// with data, or one that cannot be opened, brings a Retry/Cancel question (for fragment
// `number`, or the target file of a merge when number is 0). Retry on a file with data
// deletes it and makes it anew. A symbolic link at path counts as a file with data and is
// never written through; a folder, pipe, device or socket is refused ("Not a regular file")
// and never removed.
// Invalid when the user gave up or a Stop was confirmed.
// The job's `existing` policy answers the question for a file with data: Replace deletes it
// without asking, Keep tells the user and gives up.
UniqueFd CreateOutputFile(Job& job, const std::string& path, std::uint64_t number);

// With the job's `existing` policy at Keep: true, after telling the user, when path holds
// data (or is not a regular file), so that a job can refuse before it writes anything.
// `number` as for CreateOutputFile. Always false for the other policies.
bool KeepsExistingFile(Job& job, const std::string& path, std::uint64_t number);
// The same with the message to show.
bool KeepsExistingFile(Job& job, const std::string& path, const std::string& message);

} // namespace ravelin
