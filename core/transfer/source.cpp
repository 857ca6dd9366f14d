// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/source.h"

#if !defined(_WIN32)
#include <algorithm>
#include <sys/uio.h>
#endif

namespace ravelin {

std::size_t Source::LendHeld([[maybe_unused]] platform::IoSpan* spans,
                             [[maybe_unused]] std::size_t most) {
#if defined(_WIN32)
    return 0;
#else
    iovec lent[platform::MostSpans];
    const std::size_t count = HeldParts(lent, std::min(most, platform::MostSpans));
    for (std::size_t i = 0; i < count; ++i)
        spans[i] = {static_cast<const unsigned char*>(lent[i].iov_base), lent[i].iov_len};
    return count;
#endif
}

} // namespace ravelin
