// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace ravelin {

// Cuts JobSettings.SourcePath into fragments of JobSettings.FragmentSize bytes in the fragment
// folder, with the checksum file and the removal of the source on request. A worker body for
// RunWorker.
void SplitToFolder();

} // namespace ravelin
