// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/split_manifest.h"

#include "core/checksum/sha256_manifest.h"
#include "core/files/file_io.h"
#include "core/job/ask_user.h"
#include "core/job/retry.h"
#include "core/job/stop_check.h"

namespace ravelin {

std::string ManifestSaveErrorText(int error) {
    return Format("   Error saving the SHA-256 manifest: \t\n   %s \t", ErrorText(error).c_str());
}

void SaveManifestInFolder(Job& job, const HashPipeline::Result& digests, const std::string& base,
                          int width) {
    const int error = WriteSha256Manifest(job.folder + ManifestFileName(base), base, width,
                                          digests.fragments, digests.whole);
    if (error == 0) return;
    TellOrEnd(job, ManifestSaveErrorText(error), ErrorCaption, MB_OK | MB_ICONHAND);
}

} // namespace ravelin
