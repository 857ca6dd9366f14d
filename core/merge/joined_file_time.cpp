// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/joined_file_time.h"

#include "core/files/file_kind.h"

#include <cerrno>
#include <fcntl.h>

namespace ravelin {

int GiveJoinedFileTime(int folder, const std::string& name, const struct stat& written,
                       const ManifestReading& manifest, const Sha256Verdict& verdict) {
    if (!manifest.modified || !verdict.Matches()) return 0;
    struct stat now {};
    const UniqueFd file = OpenRegularAt(folder, name, &now);
    if (!file.valid()) return errno;
    // Another file put at the name since the merge closed its own keeps its time.
    if (now.st_dev != written.st_dev || now.st_ino != written.st_ino) return ESTALE;
    const timespec times[2] = {{0, UTIME_OMIT}, *manifest.modified};
    return ::futimens(file.get(), times) == 0 ? 0 : errno;
}

} // namespace ravelin
