// SPDX-License-Identifier: GPL-3.0-or-later
#include "split/split_to_disks.h"

#include "app/ask_user.h"

namespace ravelin {

// Placeholder until removable-disk mode lands: says so instead of pretending to work.
void SplitToDisks() {
    AskUser("    Removable-disk mode is not available yet. \t", ErrorCaption, 16);
}

} // namespace ravelin
