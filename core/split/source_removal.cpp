// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/source_removal.h"

#include "core/files/file_io.h"
#include "core/platform/file_calls.h"

namespace ravelin {

std::string RemoveSplitSource(const NameInFolder& source, const FileIdentity& split, int error) {
    if (error != 0) return ErrorText(error);
    // The source's own permission bits do not matter: removing a name is a right of the
    // folder's, so a read-only source goes like any other.
    if (!StillSameFileAt(source.folder.get(), source.name, split))
        return "The file was changed or replaced while it was being split";
    const int removal = platform::RemoveAt(source.folder.get(), source.name);
    return removal == 0 ? std::string() : ErrorText(removal);
}

} // namespace ravelin
