// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/hash_pipeline.h"
#include "core/job/job.h"

#include <string>

namespace ravelin {

// Writes the manifest of the fragments base.N, N padded to `width` digits, into the fragment
// folder, as the checksum file is written: a file of
// that name already there is kept, and the user told. Ends the job when a Stop was confirmed
// meanwhile.
void SaveManifestInFolder(Job& job, const HashPipeline::Result& digests, const std::string& base,
                          int width);

// The text of the box that tells of a failed write.
std::string ManifestSaveErrorText(int error);

} // namespace ravelin
