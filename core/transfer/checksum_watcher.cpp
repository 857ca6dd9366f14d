// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/checksum_watcher.h"

#include <cstring>

namespace ravelin {

// Sums each fragment in whole four-byte words however the chunks are cut: up to three bytes wait
// in carry_ for the next chunk or the fragment's end. Chunks of 6 and 5 bytes sum 4, then 2 + 2,
// and leave 3 for EndFragment.
void ChecksumWatcher::Bytes(const unsigned char* bytes, std::size_t count, std::uint64_t) {
    if (hashes_) hashes_->Add(bytes, count);
    if (carried_ > 0) {
        while (carried_ < 4 && count > 0) {
            carry_[carried_++] = *bytes++;
            --count;
        }
        if (carried_ < 4) return;
        UpdateFragmentSum(carry_, 4, sum_);
        carried_ = 0;
    }
    const std::size_t whole = count - count % 4;
    UpdateFragmentSum(bytes, whole, sum_);
    std::memcpy(carry_, bytes + whole, count - whole);
    carried_ = count - whole;
}

void ChecksumWatcher::EndFragment() {
    // The one call whose length may not be a multiple of 4, so it has to be the fragment's last.
    UpdateFragmentSum(carry_, carried_, sum_);
    pairs_.Add(sum_);
    if (hashes_) hashes_->EndFragment();
    sum_ = FragmentSum{};
    carried_ = 0;
}

void ChecksumWatcher::PartEnded(std::uint64_t, std::uint64_t) {
    if (fragments_ == Fragments::OfTheSink) EndFragment();
}

void ChecksumWatcher::SourcePartEnded(std::uint64_t, std::uint64_t) {
    if (fragments_ == Fragments::OfTheSource) EndFragment();
}

} // namespace ravelin
