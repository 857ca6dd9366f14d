// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ask_user.h"
#include "merge/merge_from_disks.h"
#include "merge/merge_from_folder.h"

namespace ravelin {

// Placeholders until the merges land: they say so instead of pretending to work.
void MergeFromFolder() { AskUser("    Merging is not available yet. \t", ErrorCaption, 16); }
void MergeFromDisks() { AskUser("    Merging is not available yet. \t", ErrorCaption, 16); }

} // namespace ravelin
