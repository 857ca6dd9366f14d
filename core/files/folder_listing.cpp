// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/folder_listing.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace ravelin {

FolderListing ListFolder(int folder, std::size_t most) {
    FolderListing listing;
    // A new open of "." rather than dup(2): a duplicate shares the held descriptor's offset,
    // and an O_PATH one cannot be read at all.
    const int own = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (own < 0) {
        listing.error = errno;
        return listing;
    }
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(own), ::closedir);
    if (!dir) {
        listing.error = errno;
        ::close(own);
        return listing;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            listing.error = errno;
            return listing;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        if (listing.names.size() >= most) {
            listing.error = E2BIG;
            return listing;
        }
        listing.names.emplace_back(entry->d_name);
    }
}

} // namespace ravelin
