// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace ravelin::platform {

// The processors this process may run on: under `taskset` (or a Windows affinity mask) fewer
// than the machine has, where more threads than these would only take turns. At least 1.
unsigned UsableProcessors();

} // namespace ravelin::platform
