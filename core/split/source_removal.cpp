// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/source_removal.h"

#include "core/files/file_io.h"

#include <cerrno>
#include <unistd.h>

namespace ravelin {

std::string RemoveSplitSource(const std::string& path, const FileIdentity& split, int error) {
    if (error != 0) return ErrorText(error);
    if (!StillSameFile(path, split))
        return "The file was changed or replaced while it was being split";
    const unsigned attributes = FileAttributes(path);
    ClearFileAttributes(path);
    if (::unlink(path.c_str()) == 0) return {};
    const std::string reason = ErrorText(errno);
    if (attributes != 0) SetFileAttributes(path, attributes);
    return reason;
}

} // namespace ravelin
