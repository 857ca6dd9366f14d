// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/processors.h"

#include <bit>
#include <thread>
#include <windows.h>

namespace ravelin::platform {

// Counts the processors this process may run on from its affinity mask, falls back to the hardware
// count, and never answers less than one.
unsigned UsableProcessors() {
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0)
        return std::max(std::thread::hardware_concurrency(), 1u);
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(process)));
}

} // namespace ravelin::platform
