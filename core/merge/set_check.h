// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/fragment_sum.h"
#include "core/checksum/fragment_sum_list.h"
#include "core/checksum/sha256_manifest.h"
#include "core/job/job_outcome.h"
#include "core/recovery/par2_repair.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ravelin {

// What a verify finds of a fragment set, fault by fragment number, for the one box that tells
// it (MergePolicy::SetCheckResult). A verify reads every fragment once and writes nothing.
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
    // Whether the set's records proved fragment `number` intact: its SHA-256 matched the
    // manifest's. Never a fragment with a fault, nor one only its checksum pair vouches for.
    // What is proven needs no other check of its bytes.
    bool Proven(std::uint64_t number) const;
    // After the last fragment: the counts of the records, and the whole file's SHA-256 when
    // every fragment was there and none more.
    void Finish(std::uint64_t expected, const Sha256Digest* whole);

    // A fault of the set found by another check (its recovery data), shown as given.
    void Note(const std::string& line) { general_.push_back(line); }
    // The recovery data's MD5s found every fragment intact: the contents were checked even
    // without a checksum file or a manifest.
    bool checkedByRecovery = false;
    // Another tool's checksum file beside the set found every fragment it lists intact.
    bool checkedByOtherSums = false;

    bool Intact() const { return faults_.empty() && general_.empty(); }
    // Each fault's fragment as the outcome's report names it: missing, extra, or damaged for
    // every other fault (a wrong size, a sum that differs, a fragment that cannot be read).
    void ReportTo(JobOutcome& outcome, std::uint64_t expected) const;
    // What the result box lists: the faults by fragment number, then the faults of the set.
    const std::map<std::uint64_t, std::vector<std::string>>& Faults() const { return faults_; }
    const std::vector<std::string>& General() const { return general_; }

  private:
    std::map<std::uint64_t, std::vector<std::string>> faults_;
    std::vector<std::string> general_;
    std::set<std::uint64_t> digestsMatched_;
};

// The verdict of a set's recovery files, for the outcome's report.
JobOutcome::Recovery VerdictOf(const RecoveryCheck& check);

} // namespace ravelin
