// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/processors.h"

#include <sched.h>
#include <thread>

namespace ravelin::platform {

// Counts the processors in the calling thread's affinity mask, or takes the hardware count when
// the mask cannot be read.
unsigned UsableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return std::max(std::thread::hardware_concurrency(), 1u);
    return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
}

} // namespace ravelin::platform
