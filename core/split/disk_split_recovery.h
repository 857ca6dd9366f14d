// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/sha256.h"
#include "core/files/disk_presence.h"
#include "core/platform/file_handle.h"
#include "core/transfer/watcher.h"

#include <cstdint>
#include <vector>

namespace ravelin {

class DiskSplitPolicy;
class Job;

// Each fragment's length, as its disk ended it.
class FragmentLengths final : public Watcher {
  public:
    void PartEnded(std::uint64_t part, std::uint64_t length) override {
        if (lengths_.size() < part) lengths_.resize(part);
        lengths_[part - 1] = length;
    }
    const std::vector<std::uint64_t>& Lengths() const { return lengths_; }

  private:
    std::vector<std::uint64_t> lengths_;
};

enum class RecoveryOnDisks { Saved, NotSaved, Ended };

// After the last fragment and the checksum file: the recovery files for any `slices` lost
// fragments, computed from the source (`sourceFd`, still the file split, whose SHA-256 was
// `whole`) onto disks of their own asked for in turn, NAME.par2 on the first. NotSaved when
// the user went on without them (the source then stays); Ended when the job ends here.
RecoveryOnDisks SaveRecoveryOnDisks(Job& job, DiskSplitPolicy& policy, const DiskPresence& drive,
                                    platform::NativeHandle sourceFd,
                                    const std::vector<std::uint64_t>& lengths, int width,
                                    std::uint32_t slices, const Sha256Digest& whole);

} // namespace ravelin
