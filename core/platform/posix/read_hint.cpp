// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/read_hint.h"

#include <fcntl.h>

namespace ravelin::platform {

// Gives the hint for the whole file, since a length of 0 reaches to its end.
int HintSequentialReading(NativeHandle file) {
    return ::posix_fadvise(file, 0, 0, POSIX_FADV_SEQUENTIAL);
}

} // namespace ravelin::platform
