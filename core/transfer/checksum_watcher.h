// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/fragment_sum.h"
#include "core/checksum/fragment_sum_list.h"
#include "core/checksum/hash_pipeline.h"
#include "core/transfer/watcher.h"

#include <cstddef>
#include <cstdint>

namespace ravelin {

// The checksum pair and the SHA-256 streams of every fragment, from the bytes the loop moves.
// A fragment is an output part (a split) or a part of the source (a merge, a verify). The pair
// counts words from the fragment's start; chunks of any length are carried over to the next
// so that the pair is the one a reader of the whole fragment computes.
class ChecksumWatcher final : public Watcher {
  public:
    enum class Fragments { OfTheSink, OfTheSource };

    // `pairs` gets one pair per fragment as it ends; `hashes`, when given, every byte and
    // every fragment's end.
    ChecksumWatcher(Fragments fragments, FragmentSumList& pairs, HashPipeline* hashes)
        : fragments_(fragments), pairs_(pairs), hashes_(hashes) {}

    bool WantsBytes() const override { return true; }
    void Bytes(const unsigned char* bytes, std::size_t count, std::uint64_t part) override;
    void PartEnded(std::uint64_t part, std::uint64_t length) override;
    void SourcePartEnded(std::uint64_t part, std::uint64_t length) override;

  private:
    void EndFragment();

    Fragments fragments_;
    FragmentSumList& pairs_;
    HashPipeline* hashes_;
    FragmentSum sum_;
    unsigned char carry_[4] = {};
    std::size_t carried_ = 0;
};

} // namespace ravelin
