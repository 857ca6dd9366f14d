// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/standard_streams.h"

#include "core/platform/file_calls.h"

namespace ravelin {

// Forwards to the platform layer, which does the checking and opening.
void OpenMissingStandardStreams() {
    platform::OpenMissingStandardStreams();
}

} // namespace ravelin
