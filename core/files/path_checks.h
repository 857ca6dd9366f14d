// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace ravelin {

// A to Z for a to z; every other byte, those above 127 included, unchanged.
std::string UpperCaseCopy(const std::string& source);

// True when the last component of the path, without its last extension, is a reserved
// Windows device name (AUX, PRN, NUL, CON, COM1-9, LPT1-9). Fragments must stay usable on
// Windows disks. The last component with its extension goes to *lastComponent when given.
bool IsDeviceName(const std::string& path, std::string* lastComponent = nullptr);

// Checks the job's two paths, fills the base name (the source's last component, or
// FragmentBase when set) and makes FragmentFolder end in '/'. Relative paths are resolved
// against the start directory here.
// Tells the user what is wrong and returns false when the job cannot go on.
bool CheckJobPaths(std::string& baseName);

// CheckJobPaths, then enters the fragment folder, making it (one level, for a split only)
// when it is missing.
bool PrepareFragmentFolder(std::string& baseName);

} // namespace ravelin
