// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

namespace ravelin {

// The one block buffer of the process, through which every split and merge copies; its size
// is the unit of work: chunk boundaries, progress reports and stop checks fall on it.
inline constexpr std::size_t TransferBufferSize = 65536;
alignas(4096) inline unsigned char TransferBuffer[TransferBufferSize];

} // namespace ravelin
