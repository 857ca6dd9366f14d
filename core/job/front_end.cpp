// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/job/front_end.h"

#include <cassert>

namespace ravelin {

namespace {
// Holds the one front end every job talks to; the pointer does not own it, so the object must
// outlive its use.
FrontEnd* installed = nullptr;
}

void InstallFrontEnd(FrontEnd* window) {
    installed = window;
}

FrontEnd& Window() {
    assert(installed && "a front end must install its window side before any job");
    return *installed;
}

} // namespace ravelin
