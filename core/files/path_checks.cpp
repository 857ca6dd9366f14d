// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/path_checks.h"

#include "core/job/ask_user.h"
#include "core/job/job_settings.h"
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

bool CheckJobPaths(std::string& baseName) {
    if (JobSettings.FragmentFolder.empty()) {
        Window().MarkInputError(InputField::Folder);
        AskUser("    The name of the file fragments folder expected. \t", ErrorCaption,
                MB_OK | MB_ICONHAND);
        return false;
    }
    if (JobSettings.SourcePath.empty()) {
        Window().MarkInputError(InputField::File);
        AskUser("    The name of the file to split/merge expected. \t", ErrorCaption,
                MB_OK | MB_ICONHAND);
        return false;
    }
    JobSettings.SourcePath = ResolveAgainstStart(JobSettings.SourcePath);
    JobSettings.FragmentFolder = ResolveAgainstStart(JobSettings.FragmentFolder);
    const std::string& named =
        JobSettings.FragmentBase.empty() ? JobSettings.SourcePath : JobSettings.FragmentBase;
    if (IsDeviceName(JobSettings.SourcePath) || IsDeviceName(named, &baseName)) {
        Window().MarkInputError(InputField::File);
        AskUser("     Ports  logical  names  are  not  supported. \t", ErrorCaption,
                MB_OK | MB_ICONHAND);
        return false;
    }
    if (JobSettings.FragmentFolder.back() != '/') JobSettings.FragmentFolder += '/';
    return true;
}

namespace {
const std::string CantFindFolder = "     Can't find the file fragments folder \t";
}

bool PrepareFragmentFolder(std::string& baseName) {
    if (!CheckJobPaths(baseName)) return false;
    const std::string& folder = JobSettings.FragmentFolder;
    if (::chdir(folder.c_str()) == 0) return true;
    if (JobSettings.JobDirection != Direction::Split) { // a merge or a verify never makes it
        Window().MarkInputError(InputField::Folder);
        AskUser(CantFindFolder, ErrorCaption, MB_OK | MB_ICONHAND);
        return false;
    }
    // The parent keeps its separator: the parent of /a/b/ is /a/, that of /frag/ is /.
    const std::string trimmed = folder.substr(0, folder.size() - 1);
    const std::size_t slash = trimmed.rfind('/');
    const std::string parent = slash == std::string::npos ? "" : trimmed.substr(0, slash + 1);
    if (parent.empty() || ::chdir(parent.c_str()) != 0) {
        Window().MarkInputError(InputField::Folder);
        AskUser(CantFindFolder, ErrorCaption, MB_OK | MB_ICONHAND);
        return false;
    }
    const bool made = ::mkdir(trimmed.c_str(), 0777) == 0;
    const bool entered = ::chdir(folder.c_str()) == 0;
    if (!made || !entered) {
        if (!JobSettings.CancelRequested) {
            Window().MarkInputError(InputField::Folder);
            AskUser("     There was an error while creating/changing \t\n     the file fragments "
                    "folder. \t",
                    ErrorCaption, MB_OK | MB_ICONHAND);
        }
        return false;
    }
    return true;
}

} // namespace ravelin
