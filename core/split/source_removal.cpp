// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/source_removal.h"

#include "core/files/file_io.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ravelin {

std::string RemoveSplitSource(const NameInFolder& source, const FileIdentity& split, int error) {
    if (error != 0) return ErrorText(error);
    // The source's own permission bits do not matter: removing a name is a right of the
    // folder's, so a read-only source goes like any other.
    if (!StillSameFileAt(source.folder.get(), source.name, split))
        return "The file was changed or replaced while it was being split";
    if (::unlinkat(source.folder.get(), source.name.c_str(), 0) == 0) return {};
    return ErrorText(errno);
}

} // namespace ravelin
