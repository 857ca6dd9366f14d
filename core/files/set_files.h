// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ravelin {

// The files of set `base` that stand in the folder held as `folder`: every `base`.<digits>
// at any width and of any number, `base`.tal, `base`.sha256 and the record of an unfinished
// split, `base`.partial; sorted by name. Other files, and names that only begin like the
// set's, are left out. Empty when the folder cannot be listed.
std::vector<std::string> FilesOfSet(int folder, const std::string& base);

// The widths at which fragments of `base` stand in the folder, smallest first; empty when
// there are none. More than one means that the folder holds the leftovers of another set.
std::vector<int> FragmentWidthsOfSet(int folder, const std::string& base);

} // namespace ravelin
