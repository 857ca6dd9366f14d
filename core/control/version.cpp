// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/control/version.h"

namespace ravelin {

const char* ProgramVersion() {
    return RAVELIN_VERSION;
}

} // namespace ravelin
