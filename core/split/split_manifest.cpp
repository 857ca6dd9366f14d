// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/split_manifest.h"

#include "core/checksum/sha256_manifest.h"
#include "core/files/file_io.h"
#include "core/job/ask_user.h"
#include "core/job/job_settings.h"
#include "core/job/retry.h"
#include "core/job/stop_check.h"

namespace ravelin {

namespace {
// base.N with N padded to width digits; a number with more digits is written in full.
std::string FragmentFileName(const std::string& base, std::uint64_t number, int width) {
    std::string digits = std::to_string(number);
    if (digits.size() < static_cast<std::size_t>(width))
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    return base + "." + digits;
}
} // namespace

std::vector<std::pair<std::string, Sha256Digest>>
SplitManifestLines(const HashPipeline::Result& digests, const std::string& base, int width) {
    std::vector<std::pair<std::string, Sha256Digest>> lines;
    lines.reserve(digests.fragments.size() + 1);
    for (std::size_t i = 0; i < digests.fragments.size(); ++i)
        lines.emplace_back(FragmentFileName(base, i + 1, width), digests.fragments[i]);
    lines.emplace_back(base, digests.whole);
    return lines;
}

std::string ManifestSaveErrorText(int error) {
    return Format("   Error saving the SHA-256 manifest: \t\n   %s \t", ErrorText(error).c_str());
}

void SaveManifestInFolder(const HashPipeline::Result& digests, const std::string& base, int width) {
    const int error = WriteSha256Manifest(JobSettings.FragmentFolder + ManifestFileName(base),
                                          SplitManifestLines(digests, base, width));
    if (error == 0) return;
    TellOrEnd(ManifestSaveErrorText(error), ErrorCaption, MB_OK | MB_ICONHAND);
}

} // namespace ravelin
