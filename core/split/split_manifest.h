// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/hash_pipeline.h"

#include <string>

namespace ravelin {

// Writes the SHA-256 manifest of a split in the folder held as `folder`, its fragments named
// `base` and their numbers padded to `width`. 0, or the error number of the failure.
int SaveManifestInFolder(int folder, const HashPipeline::Result& digests, const std::string& base,
                         int width);

} // namespace ravelin
