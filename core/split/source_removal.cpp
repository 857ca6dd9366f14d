// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/source_removal.h"

#include "core/job/ask_user.h"
#include "core/job/retry.h"

#include <cerrno>
#include <unistd.h>

namespace ravelin {

bool RemoveSplitSource(Job& job, const std::string& path, const FileIdentity& split, int error) {
    std::string reason;
    if (error != 0) {
        reason = ErrorText(error);
    } else if (!StillSameFile(path, split)) {
        reason = "The file was changed or replaced while it was being split";
    } else {
        const unsigned attributes = FileAttributes(path);
        ClearFileAttributes(path);
        if (::unlink(path.c_str()) == 0) return true;
        reason = ErrorText(errno);
        if (attributes != 0) SetFileAttributes(path, attributes);
    }
    TellOrEnd(job, Format("    Can't remove the source file: \t\n    %s \t", reason.c_str()),
              ErrorCaption, MB_OK | MB_ICONHAND);
    return false;
}

} // namespace ravelin
