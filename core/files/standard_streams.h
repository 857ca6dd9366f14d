// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace ravelin {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. Called first thing in
// main, before anything else is opened: a program started with `<&-` or `2>&-` would
// otherwise get its next file on that number, and a question meant for standard error would
// be written into a merge's target, or an answer read from a wake-up pipe.
void OpenMissingStandardStreams();

} // namespace ravelin
