// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/source.h"

namespace ravelin {

std::size_t Source::LendHeld(platform::IoSpan*, std::size_t) {
    return 0;
}

} // namespace ravelin
