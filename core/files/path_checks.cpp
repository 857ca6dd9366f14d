// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/path_checks.h"

#include "core/job/front_end.h"
#include "core/job/start_directory.h"

#include "core/platform/file_calls.h"

#include <cerrno>

namespace ravelin {

std::string UpperCaseCopy(const std::string& source) {
    std::string copy = source;
    // Plain byte arithmetic rather than toupper, so the result does not change with the locale and
    // the bytes of a UTF-8 name pass through whole.
    for (char& c : copy)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return copy;
}

bool IsDeviceName(const std::string& path, std::string* lastComponent) {
    // The later of the last slash and the last dot decides the case. /a/con.txt stops at the dot,
    // so start is 3, end is 6 and CON is tested; /a.b/con stops at the slash, so the folder's dot
    // is not taken for an extension.
    const std::size_t mark = path.find_last_of("/.");
    std::size_t start = 0;
    std::size_t end = path.size();
    if (mark != std::string::npos && path[mark] == '.') {
        end = mark;
        const std::size_t slash = path.rfind('/', mark);
        start = slash == std::string::npos ? 0 : slash + 1;
    } else if (mark != std::string::npos) {
        start = mark + 1;
    }
    if (lastComponent) *lastComponent = path.substr(start);
    const std::string name = UpperCaseCopy(path.substr(start, end - start));
    if (name == "AUX" || name == "PRN" || name == "NUL" || name == "CON") return true;
    // COM1 matches, while COM, COM0 and COM10 are ordinary names.
    return name.size() == 4 && (name.compare(0, 3, "LPT") == 0 || name.compare(0, 3, "COM") == 0) &&
           name[3] >= '1' && name[3] <= '9';
}

PathFault CheckJobPaths(Job& job) {
    const JobDescription& description = job.Description();
    if (description.folder.empty()) return PathFault::NoFolderName;
    // A merge names its target, a split or a verify its source.
    const bool merge = !description.target.empty();
    const std::string& file = merge ? description.target : description.source;
    if (file.empty()) return PathFault::NoFileName;
    std::string& resolved = merge ? job.target : job.source;
    resolved = ResolveAgainstStart(file);
    job.folder = ResolveAgainstStart(description.folder);
    const std::string& named =
        description.fragmentBase.empty() ? resolved : description.fragmentBase;
    // The second call also fills job.base. It is skipped when the resolved file is itself a device
    // name, so job.base can be relied on only when the result is None.
    if (IsDeviceName(resolved) || IsDeviceName(named, &job.base)) return PathFault::DeviceName;
    // PrepareFragmentFolder cuts the last character off without looking at it, so the slash must
    // be there.
    if (job.folder.back() != '/') job.folder += '/';
    return PathFault::None;
}

namespace {

// A folder this process may enter, as a change of directory into it would find it.
bool Enterable(const std::string& folder) {
    return platform::CanEnter(folder) == 0;
}

} // namespace

PathFault PrepareFragmentFolder(Job& job) {
    if (const PathFault fault = CheckJobPaths(job); fault != PathFault::None) return fault;
    const std::string& folder = job.folder;
    if (Enterable(folder)) return PathFault::None;
    // A merge or a verify never makes it.
    if (job.Description().kind != JobKind::Split) return PathFault::NoFolder;
    // The parent keeps its separator: the parent of /a/b/ is /a/, that of /frag/ is /.
    const std::string trimmed = folder.substr(0, folder.size() - 1);
    // For the folder / itself trimmed is empty, so parent stays empty and the answer is NoFolder.
    const std::size_t slash = trimmed.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : trimmed.substr(0, slash + 1);
    if (parent.empty() || !Enterable(parent)) return PathFault::NoFolder;
    const bool made = platform::MakeFolderAt(platform::WorkingFolder(), trimmed, 0777) == 0;
    // Entry is tested again after the making, since the umask may leave a new folder that cannot
    // be entered.
    if (!made || !Enterable(folder)) return PathFault::FolderNotMade;
    return PathFault::None;
}

} // namespace ravelin
