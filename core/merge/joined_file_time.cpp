// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/joined_file_time.h"

#include "core/files/file_kind.h"
#include "core/platform/time_calls.h"

#include <cerrno>

namespace ravelin {

namespace {

// What the time's giving ends with when the name holds another file now.
#if defined(ESTALE)
constexpr int NotTheFileWritten = ESTALE;
#else
constexpr int NotTheFileWritten = EEXIST;
#endif

} // namespace

int GiveJoinedFileTime(platform::NativeHandle folder, const std::string& name,
                       const struct stat& written, const ManifestReading& manifest,
                       const Sha256Verdict& verdict) {
    if (!manifest.modified || !verdict.Matches()) return 0;
    struct stat now {};
    const UniqueFd file = OpenRegularAt(folder, name, &now);
    if (!file.valid()) return errno;
    // Another file put at the name since the merge closed its own keeps its time.
    if (now.st_dev != written.st_dev || now.st_ino != written.st_ino) return NotTheFileWritten;
    return platform::SetModifiedTime(file.get(), *manifest.modified);
}

} // namespace ravelin
