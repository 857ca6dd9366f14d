// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/fragment_sum.h"
#include "core/checksum/fragment_sum_list.h"
#include "core/checksum/hash_pipeline.h"
#include "core/checksum/sha256_manifest.h"
#include "core/job/job.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ravelin {

// What a verify finds of a fragment set, fault by fragment number, and the one box that
// tells it. A verify reads every fragment once and writes nothing.
class SetCheck {
  public:
    // The set's own record of itself, where there is one: the checksum file's pairs, and the
    // manifest (status Absent when there is none).
    std::optional<FragmentSumList> stored;
    std::string storedProblem; // why the checksum file could not be read, if it is there
    ManifestReading manifest;

    // The number of fragments the set should have: the checksum file's or the manifest's
    // count, else `highestFound`.
    std::uint64_t ExpectedCount(std::uint64_t highestFound) const;

    void Fault(std::uint64_t number, const std::string& what);
    // A fragment read whole: its pair and its SHA-256, each where given, compared with the
    // records.
    void Compare(std::uint64_t number, const FragmentSum* pair, const Sha256Digest* digest);
    // After the last fragment: the counts of the records, and the whole file's SHA-256 when
    // every fragment was there and none more.
    void Finish(std::uint64_t expected, const Sha256Digest* whole);

    bool Intact() const { return faults_.empty() && general_.empty(); }
    // The result box: every fault, or that the `count` fragments are complete and intact; a
    // set with neither record is a warning, as nothing shows that it is intact.
    void Report(Job& job, std::uint64_t count) const;

  private:
    std::map<std::uint64_t, std::vector<std::string>> faults_;
    std::vector<std::string> general_;
};

// Reads the fragment open as `fd` front to back into the job's buffer, folding it into
// `pair` and `hashes`; a failed read may be tried again. Shows the progress of the job with
// `before` bytes of `total` done, or with total 0 (a set on disks, of unknown length) that of
// the fragment. Returns its length; ends the job on No or a Stop.
std::uint64_t ReadWholeFragment(Job& job, int fd, std::uint64_t number, FragmentSum& pair,
                                HashPipeline* hashes, std::uint64_t before, std::uint64_t total,
                                std::uint64_t count);

} // namespace ravelin
