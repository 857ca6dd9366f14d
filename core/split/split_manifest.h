// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/hash_pipeline.h"
#include "core/platform/file_handle.h"

#include <ctime>
#include <optional>
#include <string>

namespace ravelin {

// Writes the SHA-256 manifest of a split in the folder held as `folder`, its fragments named
// `base` and their numbers padded to `width`, with the source's modification time where it has
// one (a stream has none). 0, or the error number of the failure.
int SaveManifestInFolder(platform::NativeHandle folder, const HashPipeline::Result& digests,
                         const std::string& base, int width,
                         const std::optional<timespec>& modified = {});

} // namespace ravelin
