// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/sha256_verdict.h"

#include "core/files/file_io.h"
#include "core/job/ask_user.h"

namespace ravelin {

// Turns a manifest's reading and the computed digests into a verdict: whether a manifest was
// there, what keeps it from full use, then which digests differ. A problem does not end the
// comparison, so one verdict can hold both a problem and differing fragments.
const Message Sha256MatchesLine = English("   The SHA-256 of the rebuilt file matches. \t");

Message ManifestProblemText(const ManifestReading& reading, std::uint64_t count) {
    switch (reading.status) {
    case ManifestReading::Absent:
        return {};
    case ManifestReading::Unreadable:
        return Format("   Error reading the SHA-256 manifest: \t\n   %s \t",
                      ErrorText(reading.error).c_str());
    case ManifestReading::Garbled:
        return Format("   The SHA-256 manifest is garbled: \t\n   line %zu is not a line of "
                      "sha256sum. \t",
                      reading.line);
    case ManifestReading::Foreign:
        return Format("   The SHA-256 manifest names a file \t\n   of another set: %s \t",
                      ShownName(reading.foreign).c_str());
    case ManifestReading::Read:
        break;
    }
    // Every other status has returned by now, so the count is judged only for a manifest that was
    // read.
    if (!reading.Lists(count))
        return "   The number of found fragments is not \t\n   equal to the number listed in "
               "the SHA-256 manifest. \t";
    return {};
}

Sha256Verdict JudgeSha256(const ManifestReading& reading, const HashPipeline::Result& digests) {
    Sha256Verdict verdict;
    verdict.used = reading.status != ManifestReading::Absent;
    if (!verdict.used) return verdict;
    verdict.problem = ManifestProblemText(reading, digests.fragments.size());
    for (std::size_t i = 0; i < digests.fragments.size(); ++i) {
        // Fragments count from 1, digests from 0: digests.fragments[0] is held against entry 1. An
        // unlisted fragment is not called differing.
        const Sha256Digest* listed = reading.fragments.Find(i + 1);
        if (listed != nullptr && *listed != digests.fragments[i])
            verdict.differing.push_back(i + 1);
    }
    verdict.wholeListed = reading.whole.has_value();
    // The test of wholeListed comes first because an empty optional must not be dereferenced;
    // false here can therefore also mean not listed.
    verdict.wholeDiffers = verdict.wholeListed && *reading.whole != digests.whole;
    return verdict;
}

std::string NumberList(const std::vector<std::uint64_t>& numbers) {
    std::string text;
    // Of 120 numbers the last 21 are dropped without a mark.
    for (std::size_t i = 0; i < numbers.size() && i < 99; ++i) {
        if (i > 0) text += ", ";
        text += std::to_string(numbers[i]);
    }
    return text;
}

} // namespace ravelin
