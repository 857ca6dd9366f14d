// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/transfer/job_policy.h"

#include <cstdint>
#include <string>

namespace ravelin {

// The questions and messages of a merge and a verify: the block loop's failures, reading the
// fragments of a set in turn into the target (or into nothing, for a verify).
class MergePolicy : public JobPolicy {
  public:
    explicit MergePolicy(Job& job) : JobPolicy(job, true) {}

    // The fragment being read, for the texts that name it.
    void Reading(std::uint64_t number) { reading_ = number; }

    Decision ReadFailed(int error) override;
    Decision WriteFailed(std::uint64_t part, int error) override;
    Decision CloseFailed(std::uint64_t part, int error) override;
    Decision PartFailed(std::uint64_t part, int error) override;

  private:
    std::uint64_t reading_ = 0;
};

} // namespace ravelin
