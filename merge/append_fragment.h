// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "checksum/fragment_sum.h"

#include <cstdint>
#include <string>

namespace ravelin {

// Appends the whole fragment open as `fragment` to `target` through the transfer buffer,
// folding every block written into `sum` when the checksum option is on. With showProgress the
// fragment's progress is shown after every block (bytesBefore and number serve only that).
// False when the job must end: the user gave up on a failed read or write, or a Stop was
// confirmed.
bool AppendFragment(int fragment, int target, FragmentSum& sum, std::uint64_t bytesBefore,
                    std::uint64_t number, bool showProgress);

// Tries fragment `number` of `base` at widths width+1 up to 10; returns the open fragment and
// sets width to the one that opened, or returns -1 and leaves width as it was.
int FindFirstFragment(const std::string& base, int& width, std::uint64_t number);

} // namespace ravelin
