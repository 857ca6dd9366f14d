// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/path_checks.h"

#include "core/job/ask_user.h"
#include "core/job/start_directory.h"
#include "core/job/window_side.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelin {

std::string UpperCaseCopy(const std::string& source) {
    std::string copy = source;
    for (char& c : copy)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return copy;
}

bool IsDeviceName(const std::string& path, std::string* lastComponent) {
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
    return name.size() == 4 && (name.compare(0, 3, "LPT") == 0 || name.compare(0, 3, "COM") == 0) &&
           name[3] >= '1' && name[3] <= '9';
}

bool CheckJobPaths(Job& job) {
    const JobDescription& description = job.Description();
    if (description.folder.empty()) {
        Window().MarkInputError(InputField::Folder);
        AskUser(job, "    The name of the file fragments folder expected. \t", ErrorCaption,
                MB_OK | MB_ICONHAND);
        return false;
    }
    if (description.source.empty()) {
        Window().MarkInputError(InputField::File);
        AskUser(job, "    The name of the file to split/merge expected. \t", ErrorCaption,
                MB_OK | MB_ICONHAND);
        return false;
    }
    job.source = ResolveAgainstStart(description.source);
    job.folder = ResolveAgainstStart(description.folder);
    const std::string& named =
        description.fragmentBase.empty() ? job.source : description.fragmentBase;
    if (IsDeviceName(job.source) || IsDeviceName(named, &job.base)) {
        Window().MarkInputError(InputField::File);
        AskUser(job, "     Ports  logical  names  are  not  supported. \t", ErrorCaption,
                MB_OK | MB_ICONHAND);
        return false;
    }
    if (job.folder.back() != '/') job.folder += '/';
    return true;
}

namespace {

const std::string CantFindFolder = "     Can't find the file fragments folder \t";

// A folder this process may enter, as a change of directory into it would find it.
bool Enterable(const std::string& folder) {
    struct stat info {};
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           ::access(folder.c_str(), X_OK) == 0;
}

} // namespace

bool PrepareFragmentFolder(Job& job) {
    if (!CheckJobPaths(job)) return false;
    const std::string& folder = job.folder;
    if (Enterable(folder)) return true;
    if (job.Description().kind != Direction::Split) { // a merge or a verify never makes it
        Window().MarkInputError(InputField::Folder);
        AskUser(job, CantFindFolder, ErrorCaption, MB_OK | MB_ICONHAND);
        return false;
    }
    // The parent keeps its separator: the parent of /a/b/ is /a/, that of /frag/ is /.
    const std::string trimmed = folder.substr(0, folder.size() - 1);
    const std::size_t slash = trimmed.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : trimmed.substr(0, slash + 1);
    if (parent.empty() || !Enterable(parent)) {
        Window().MarkInputError(InputField::Folder);
        AskUser(job, CantFindFolder, ErrorCaption, MB_OK | MB_ICONHAND);
        return false;
    }
    const bool made = ::mkdir(trimmed.c_str(), 0777) == 0;
    if (!made || !Enterable(folder)) {
        if (!job.Control().cancelRequested) {
            Window().MarkInputError(InputField::Folder);
            AskUser(job,
                    "     There was an error while creating/changing \t\n     the file fragments "
                    "folder. \t",
                    ErrorCaption, MB_OK | MB_ICONHAND);
        }
        return false;
    }
    return true;
}

} // namespace ravelin
