// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/null_sink.h"

namespace ravelin {

// Reports the whole count without an error, so no caller sees a short write.
IoResult NullSink::Write(const unsigned char*, std::size_t count) {
    stored_ += count;
    return {count, 0};
}

} // namespace ravelin
