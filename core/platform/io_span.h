// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

namespace ravelin::platform {

// Bytes lent for one piece of a gathered write: never owned, valid for the call only.
struct IoSpan {
    const unsigned char* bytes = nullptr;
    std::size_t length = 0;
};

// The most spans one gathered write is handed: what Linux takes in one call (IOV_MAX).
inline constexpr std::size_t MostSpans = 1024;

} // namespace ravelin::platform
