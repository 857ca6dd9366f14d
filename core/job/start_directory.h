// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace ravelin {

// The working directory the program started in; relative paths typed by the user resolve
// against it. No job changes the process's working directory.
extern std::string StartDirectory;

// Returns the path made absolute against StartDirectory; an empty path stays empty.
std::string ResolveAgainstStart(const std::string& path);

} // namespace ravelin
