// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace ravelin {

// a × 100 / b, truncated, without overflow; 0 when b is 0. Above 100 when a exceeds b: the
// gauge shows its maximum then.
std::uint64_t Percent(std::uint64_t a, std::uint64_t b);

// The status lines and the caption of the running job. They hand their texts to the window
// side and return; the gauge is set by the callers.
void ShowJobProgress(std::uint64_t total, std::uint64_t processed, std::uint64_t current,
                     std::uint64_t count);
void ShowDiskSplitProgress(std::uint64_t total, std::uint64_t processed, std::uint64_t number);
void ShowFragmentProgress(std::uint64_t processed, std::uint64_t number, std::uint64_t fragmentSize,
                          std::uint64_t fragmentRead);

// The gauge of the main dialog, as the jobs set it.
void SetGaugeValue(std::uint64_t percent);

} // namespace ravelin
