// SPDX-License-Identifier: GPL-3.0-or-later
// The order of an eject, the same on every platform: only the calls differ.
#include "core/platform/drives.h"

#include <cerrno>

namespace ravelin::platform {

int EjectInSteps(const EjectCalls& calls) {
    int locked = EBUSY;
    for (int tries = 0; tries < EjectLockTries; ++tries) {
        locked = calls.lock();
        if (locked == 0) break;
        if (locked != EBUSY && locked != EACCES) return locked; // no wait makes it work
        if (tries + 1 < EjectLockTries) calls.pause();
    }
    if (locked != 0) return EBUSY;
    if (const int error = calls.dismount()) return error;
    if (const int error = calls.allowRemoval()) return error;
    return calls.eject();
}

} // namespace ravelin::platform
