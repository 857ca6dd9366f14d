// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/fragment_sum.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ravelin {

// The ordered checksum pairs of a split, element 0 belonging to fragment 1. Out of memory in
// Add ends with std::bad_alloc and leaves the list as it was.
class FragmentSumList {
  public:
    std::size_t Count() const { return pairs_.size(); }
    void Add(std::uint32_t xorWord, std::uint32_t diffSum);
    void Add(const FragmentSum& sum) { Add(sum.xorWord, sum.diffSum); }
    void Clear();
    // Room for `count` pairs at once, when the job knows how many it will add: a list grown by
    // doubling held the old block and one twice as large at its last growth.
    void Reserve(std::size_t count) { pairs_.reserve(count); }

    const std::vector<FragmentSum>& Pairs() const { return pairs_; }

  private:
    std::vector<FragmentSum> pairs_;
};

// -2 when the counts differ (text untouched); otherwise the 1-based number of the first
// fragment whose pairs differ, or 0 when none does. text gets the numbers of the first 99
// differing fragments, separated by ", ". One pass over both lists.
long long CompareControlSums(const FragmentSumList& stored, const FragmentSumList& computed,
                             std::string& text);

} // namespace ravelin
