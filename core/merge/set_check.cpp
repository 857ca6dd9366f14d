// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/set_check.h"

#include "core/merge/sha256_verdict.h"

namespace ravelin {

// Gathers what a check of a fragment set finds in two stores: faults under their fragment number,
// and lines about the set as a whole. Compare adds to the first and Finish to the second, while
// ReportTo turns the first into one state per fragment. For the expected count the checksum file
// outranks the manifest, and the highest number found serves only when neither gives one.
std::uint64_t SetCheck::ExpectedCount(std::uint64_t highestFound) const {
    if (stored) return stored->Count();
    if (!manifest.fragments.Empty()) return manifest.fragments.Highest();
    return highestFound;
}

void SetCheck::Fault(std::uint64_t number, const std::string& what) {
    faults_[number].push_back(what);
}

// A fragment that a record does not list passes without a fault here; one that fails both
// comparisons gets two.
void SetCheck::Compare(std::uint64_t number, const FragmentSum* pair, const Sha256Digest* digest) {
    // Numbers start at 1: fragment 3 is compared with element 2.
    if (pair && stored && number <= stored->Count() && stored->Pairs()[number - 1] != *pair)
        Fault(number, "checksum pair differs");
    if (digest == nullptr) return;
    const Sha256Digest* listed = manifest.fragments.Find(number);
    if (listed == nullptr) return;
    if (*listed != *digest)
        Fault(number, "SHA-256 differs");
    else
        digestsMatched_.insert(number);
}

// Meaningful only after Compare has run for the fragment; a fault added later, of whatever kind,
// withdraws the proof.
bool SetCheck::Proven(std::uint64_t number) const {
    // Only a SHA-256 proves a fragment well enough to skip the recovery data's own hashes: a
    // checksum pair misses two aligned words that trade places, which the slices' MD5 sees.
    if (faults_.count(number) != 0 || manifest.fragments.Empty()) return false;
    return digestsMatched_.count(number) != 0;
}

// A null `whole` skips the whole-file comparison.
void SetCheck::Finish(std::uint64_t expected, const Sha256Digest* whole) {
    if (!storedProblem.empty()) general_.push_back(storedProblem);
    const std::string problem = ManifestProblemText(manifest, expected);
    if (!problem.empty()) general_.push_back(problem);
    if (whole && manifest.whole && *manifest.whole != *whole)
        general_.push_back("   The SHA-256 of the whole file differs \t\n   from the one in the "
                           "manifest. \t");
}

void SetCheck::ReportTo(JobOutcome& outcome, std::uint64_t expected) const {
    using State = JobOutcome::FragmentState;
    outcome.setCount = expected;
    for (const auto& [number, faults] : faults_) {
        // The first fault alone decides the state, and its text must match exactly: "checksum pair
        // differs" followed by "missing" gives Damaged. Fault never leaves an empty list, so
        // front() has an element.
        const bool missing = faults.front() == "missing";
        const bool extra = faults.front() == "extra";
        outcome.fragmentStates[number] = missing ? State::Missing
                                         : extra ? State::Extra
                                                 : State::Damaged;
    }
}

JobOutcome::Recovery VerdictOf(const RecoveryCheck& check) {
    // Tested first, so that a set without recovery files is not reported as Unrepairable.
    if (!check.found) return JobOutcome::Recovery::None;
    if (check.Intact()) return JobOutcome::Recovery::Intact;
    return check.Repairable() ? JobOutcome::Recovery::Repairable
                              : JobOutcome::Recovery::Unrepairable;
}

} // namespace ravelin
