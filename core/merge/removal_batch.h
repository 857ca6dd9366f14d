// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_kind.h"

#include <chrono>
#include <cstdint>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace ravelin {

// The appended fragments of a merge with the remove option that wait for their removal. A
// fragment may go only once the target's copy of its bytes is on the disk, and a flush of the
// target per fragment would force a journal commit for each. So they are removed in batches,
// each after one flush that covers the whole batch: every MaxBytes or every MaxWait, whichever
// comes first, and at the end. Fragments are appended in order, so a batch is a run of numbers.
class RemovalBatch {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::uint64_t MaxBytes = 64ull << 20;
    static constexpr Clock::duration MaxWait = std::chrono::seconds(1);

    // The file a fragment was read from, as it was when opened: only that file, unchanged
    // since, may be removed under its name.
    using Identity = FileIdentity;

    // Fragment `number`, of `bytes`, read from `read`, is wholly in the target.
    void Add(std::uint64_t number, std::uint64_t bytes, Identity read,
             Clock::time_point now = Clock::now());
    // True when the batch is to be flushed and removed now.
    bool Due(Clock::time_point now = Clock::now()) const;
    bool Empty() const { return count_ == 0; }

    // Hands `remove(number, identity)` each fragment of the batch in order, then starts a new
    // batch.
    template <typename Remove> void RemoveAll(Remove&& remove) {
        const std::uint64_t first = first_;
        const std::uint64_t count = count_;
        const std::vector<Identity> read = std::exchange(read_, {});
        // Emptied first: a removal that ends the job leaves no batch behind to remove twice.
        count_ = 0;
        bytes_ = 0;
        for (std::uint64_t i = 0; i < count; ++i)
            remove(first + i, read[i]);
    }

  private:
    std::uint64_t first_ = 0;
    std::uint64_t count_ = 0;
    std::uint64_t bytes_ = 0;
    std::vector<Identity> read_;
    Clock::time_point started_{};
};

} // namespace ravelin
