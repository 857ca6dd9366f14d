// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/job/start_directory.h"

#include <filesystem>

namespace ravelin {

// Captures the working directory during static initialisation, "/" if that fails, and puts it
// before relative paths.
std::string StartDirectory = [] {
    std::error_code error;
    auto here = std::filesystem::current_path(error);
    return error ? std::string("/") : here.string();
}();

std::string ResolveAgainstStart(const std::string& path) {
    if (path.empty() || path.front() == '/') return path;
    std::string base = StartDirectory;
    // A start folder of "/" gains no second slash: "a" becomes "/a".
    if (base.empty() || base.back() != '/') base += '/';
    return base + path;
}

} // namespace ravelin
