// SPDX-License-Identifier: GPL-3.0-or-later
// Windows has no ring that opens, reads and closes a batch of files in one call: no batch is
// ever made, and the job reads each fragment the plain way.
#include "core/platform/batched_reads.h"

namespace ravelin {

struct FragmentBatch::Ring {};
class FragmentBatch::LookAhead {};
class FragmentBatch::Helper {};
class StatBatch::Crew {};

std::unique_ptr<FragmentBatch> FragmentBatch::Make(platform::NativeHandle, std::uint64_t) {
    return nullptr;
}

FragmentBatch::~FragmentBatch() = default;

bool FragmentBatch::Fill(std::uint64_t, const std::vector<std::string>&, std::vector<std::string>) {
    return false;
}

bool BatchedReadsAllowed() {
    return false;
}

std::unique_ptr<StatBatch> StatBatch::Make() {
    return nullptr;
}

StatBatch::~StatBatch() = default;

bool StatBatch::Look(platform::NativeHandle, const std::vector<std::string>&, int,
                     std::vector<struct stat>&, std::vector<int>&) {
    return false;
}

} // namespace ravelin
