// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/chunk_copy.h"

namespace ravelin {

std::size_t ChunkCopier::KernelPart(int in, std::uint64_t offset, int out, std::size_t count,
                                    std::uint64_t end, bool& whole) {
    const IoResult copied = KernelCopy(in, offset, out, count, end);
    whole = copied.error == 0 && (copied.bytes == count || offset + copied.bytes >= end);
    // Any other failure sends only this span the plain way, which tells the user what failed.
    if (!whole && (copied.error == 0 || KernelCopyRefused(copied.error))) kernel_ = false;
    return copied.bytes;
}

} // namespace ravelin
