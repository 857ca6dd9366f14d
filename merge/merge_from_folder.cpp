// SPDX-License-Identifier: GPL-3.0-or-later
#include "merge/merge_from_folder.h"

#include "app/ask_user.h"

namespace ravelin {

// Placeholder until the merge from a folder lands: says so instead of pretending to work.
void MergeFromFolder() {
    AskUser("    Merging is not available yet. \t", ErrorCaption, 16);
}

} // namespace ravelin
