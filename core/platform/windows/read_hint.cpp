// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/read_hint.h"

namespace ravelin::platform {

int HintSequentialReading(NativeHandle) {
    return 0;
}

} // namespace ravelin::platform
