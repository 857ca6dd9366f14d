// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace ravelin {

// Rebuilds JobSettings.SourcePath from fragments on removable disks that the user inserts one
// after another. A worker body for RunWorker.
void MergeFromDisks();

} // namespace ravelin
