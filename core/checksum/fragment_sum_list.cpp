// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/checksum/fragment_sum_list.h"

namespace ravelin {

// Keeps a split's checksum pairs in the order they are added and compares two such lists index by
// index, so callers must add pairs in the order of their fragments.
void FragmentSumList::Add(std::uint32_t xorWord, std::uint32_t diffSum) {
    pairs_.push_back(FragmentSum{xorWord, diffSum});
}

void FragmentSumList::Clear() {
    pairs_.clear();
    pairs_.shrink_to_fit();
}

long long CompareControlSums(const FragmentSumList& stored, const FragmentSumList& computed,
                             std::string& text) {
    if (stored.Count() != computed.Count()) return -2;
    text.clear();
    long long first = -1;
    std::size_t differing = 0;
    const auto& a = stored.Pairs();
    const auto& b = computed.Pairs();
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] == b[i]) continue;
        if (first < 0) first = static_cast<long long>(i);
        if (++differing < 100) {
            if (!text.empty()) text += ", ";
            text += std::to_string(i + 1);
        }
    }
    // With no difference first is still -1, giving 0; a first difference at index 4 gives 5.
    return first + 1;
}

} // namespace ravelin
