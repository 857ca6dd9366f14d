// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/hash_pipeline.h"

#include <string>
#include <utility>
#include <vector>

namespace ravelin {

// The manifest's lines for a split of the file `base`: its fragments base.N, N padded to
// `width` digits (1 for a set on removable disks), then the file itself.
std::vector<std::pair<std::string, Sha256Digest>>
SplitManifestLines(const HashPipeline::Result& digests, const std::string& base, int width);

// Writes the manifest into the fragment folder, as the checksum file is written: a file of
// that name already there is kept, and the user told. Ends the job when a Stop was confirmed
// meanwhile.
void SaveManifestInFolder(const HashPipeline::Result& digests, const std::string& base, int width);

// The text of the box that tells of a failed write.
std::string ManifestSaveErrorText(int error);

} // namespace ravelin
