// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/sha256_manifest.h"
#include "core/merge/sha256_verdict.h"
#include "core/platform/file_handle.h"

#include <string>
#include <sys/stat.h>

namespace ravelin {

// The joined file takes the modification time its manifest recorded for the file that was cut,
// once the merge has shown it whole: its SHA-256 matches the manifest's whole-file line, and
// every fragment's its own. Set through a descriptor of the file at `name` in the folder held as
// `folder`, and only while that name still holds the target the merge wrote (`written`, as
// fstat gave it before the target was closed). 0 when the time was given or there was none to
// give, else the error number; its access time stays as it is.
int GiveJoinedFileTime(platform::NativeHandle folder, const std::string& name,
                       const struct stat& written, const ManifestReading& manifest,
                       const Sha256Verdict& verdict);

} // namespace ravelin
