// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/folder_listing.h"

#include "core/platform/file_calls.h"

namespace ravelin {

// Has the platform call fill the names in place, so a listing with an error may still hold some.
FolderListing ListFolder(platform::NativeHandle folder, std::size_t most) {
    FolderListing listing;
    listing.error = platform::ListNamesAt(folder, listing.names, most);
    return listing;
}

} // namespace ravelin
