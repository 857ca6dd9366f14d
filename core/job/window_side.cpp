// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/job/window_side.h"

#include <cassert>

namespace ravelin {

namespace {
// Keeps a plain, unowned pointer to the front end, so the installed object must outlive its use
// through Window.
WindowSide* installed = nullptr;
}

void InstallWindowSide(WindowSide* window) {
    installed = window;
}

WindowSide& Window() {
    assert(installed && "a front end must install its window side before any job");
    return *installed;
}

} // namespace ravelin
