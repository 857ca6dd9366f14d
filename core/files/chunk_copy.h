// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_io.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace ravelin {

// For a copy whose short kernel copies are never believed to have met the end of the input.
inline constexpr std::uint64_t NoTrustedEnd = std::numeric_limits<std::uint64_t>::max();

// The one copy step of the split and the merge. A span of the input goes to the output at its
// file position inside the kernel while the kernel does it: the same bytes as a read and a
// write, without the trip through our buffer. What the kernel leaves over goes through the
// caller's buffered route, where a failure can be told as a read or a write and asked about.
// Once the kernel refuses these files, or stops short where the input has not ended (some file
// systems answer 0 for files they cannot copy), every later span takes the buffered route.
class ChunkCopier {
  public:
    // Without `kernel` (the bytes are wanted in the buffer, for a checksum) every span is
    // buffered.
    explicit ChunkCopier(bool kernel) : kernel_(kernel) {}
    bool UsesKernel() const { return kernel_; }

    // Copies `count` bytes of `in` from `offset` to `out`. A short kernel copy is believed to
    // be the end of the input only where it reaches `end`. `buffered(offset, count)` takes the
    // rest: it gives the count of bytes it stored (fewer only where the input ended), or
    // nullopt when the job gives up. Gives the count stored, or nullopt.
    template <typename Buffered>
    std::optional<std::size_t> Copy(int in, std::uint64_t offset, int out, std::size_t count,
                                    std::uint64_t end, Buffered&& buffered) {
        bool whole = false;
        const std::size_t copied = kernel_ ? KernelPart(in, offset, out, count, end, whole) : 0;
        if (whole) return copied;
        const std::optional<std::size_t> rest = buffered(offset + copied, count - copied);
        if (!rest) return std::nullopt;
        return copied + *rest;
    }

  private:
    // The kernel's part of a span; `whole` when nothing is left for the buffer.
    std::size_t KernelPart(int in, std::uint64_t offset, int out, std::size_t count,
                           std::uint64_t end, bool& whole);

    bool kernel_;
};

} // namespace ravelin
