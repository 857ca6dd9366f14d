// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/hash_pipeline.h"
#include "core/checksum/sha256_manifest.h"
#include "core/job/message.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ravelin {

// The line the check-result box gains when the rebuilt file's SHA-256 matches the manifest.
extern const Message Sha256MatchesLine;

// What the manifest says of a merged set.
struct Sha256Verdict {
    bool used = false;                    // a manifest was there
    Message problem;                      // the text of its own box, when it cannot be fully used
    std::vector<std::uint64_t> differing; // fragments whose SHA-256 differs
    bool wholeListed = false;
    bool wholeDiffers = false;
    bool Matches() const {
        return used && problem.Empty() && differing.empty() && wholeListed && !wholeDiffers;
    }
};

// The text telling why the manifest cannot be used as it is; empty when it can. `count` is
// the number of fragments the set was found to have.
Message ManifestProblemText(const ManifestReading& reading, std::uint64_t count);

// Compares the digests of fragments 1 to digests.fragments.size() and of the whole file with
// the manifest.
Sha256Verdict JudgeSha256(const ManifestReading& reading, const HashPipeline::Result& digests);

// "2, 5, 9": the first 99 numbers, as the checksum warning lists them.
std::string NumberList(const std::vector<std::uint64_t>& numbers);

} // namespace ravelin
