// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/removal_batch.h"

namespace ravelin {

// Collects fragments until their bytes or the wait of the oldest reach a limit; number and time
// come from the first alone, since RemoveAll counts up from it.
void RemovalBatch::Add(std::uint64_t number, std::uint64_t bytes, Identity read,
                       Clock::time_point now) {
    if (count_ == 0) {
        first_ = number;
        started_ = now;
    }
    ++count_;
    bytes_ += bytes;
    read_.push_back(read);
}

bool RemovalBatch::Due(Clock::time_point now) const {
    return count_ > 0 && (bytes_ >= MaxBytes || now - started_ >= MaxWait);
}

} // namespace ravelin
