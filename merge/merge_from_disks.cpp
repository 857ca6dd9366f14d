// SPDX-License-Identifier: GPL-3.0-or-later
#include "merge/merge_from_disks.h"

#include "app/ask_user.h"

namespace ravelin {

// Placeholder until the merge from disks lands: says so instead of pretending to work.
void MergeFromDisks() {
    AskUser("    Merging from disks is not available yet. \t", ErrorCaption, 16);
}

} // namespace ravelin
