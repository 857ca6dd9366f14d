// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/drive_info.h"

#include <sys/statvfs.h>

namespace ravelin {

namespace {
constexpr std::uint64_t FreeBytesCap = 4'294'967'295u;

// Cuts the last component until statvfs succeeds: "/a/b" becomes "/a/", then "/". Trailing slashes
// go first, or the cut would give the same path again. Empty when nothing answers.
std::string NearestExisting(std::string path) {
    struct statvfs info {};
    while (!path.empty() && ::statvfs(path.c_str(), &info) != 0) {
        while (!path.empty() && path.back() == '/')
            path.pop_back();
        const std::size_t slash = path.rfind('/');
        path = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    }
    return path;
}
} // namespace

std::uint64_t DiskFreeBytes(const std::string& path) {
    const std::string existing = NearestExisting(path);
    struct statvfs info {};
    if (existing.empty() || ::statvfs(existing.c_str(), &info) != 0) return 0;
    // The product is taken in 128 bits so it cannot wrap before the cap: 2,000,000 blocks of 4096
    // bytes give the cap, 1,000,000 give 4,096,000,000.
    const unsigned __int128 bytes = static_cast<unsigned __int128>(info.f_bavail) *
                                    static_cast<unsigned __int128>(info.f_frsize);
    return bytes >= FreeBytesCap ? FreeBytesCap : static_cast<std::uint64_t>(bytes);
}

bool IsRemovableDrive(const std::string&) {
    return false;
}

} // namespace ravelin
