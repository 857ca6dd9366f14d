// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/split_manifest.h"

#include "core/checksum/sha256_manifest.h"

namespace ravelin {

// Passes a split's digests, one per fragment and one for the whole, to the SHA-256 manifest writer
// under ManifestFileName's name for the base, returning its result unchanged.
int SaveManifestInFolder(platform::NativeHandle folder, const HashPipeline::Result& digests,
                         const std::string& base, int width,
                         const std::optional<timespec>& modified) {
    return WriteSha256ManifestAt(folder, ManifestFileName(base), base, width, digests.fragments,
                                 digests.whole, false, modified);
}

} // namespace ravelin
