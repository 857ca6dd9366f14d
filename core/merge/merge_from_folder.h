// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace ravelin {

// Rebuilds JobSettings.SourcePath from its fragments in the fragment folder, with
// verification against the checksum file on request. A worker body for RunWorker.
void MergeFromFolder();

} // namespace ravelin
