// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/state_folder.h"

#include "core/platform/file_calls.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace ravelin {

namespace {

// One step down from `folder`, made where missing; a link at the name is never followed.
UniqueFd Step(platform::NativeHandle folder, const char* name, bool own, bool make, int& error) {
    if (make) {
        error = platform::MakeFolderAt(folder, name, 0700);
        if (error != 0 && error != EEXIST) return UniqueFd();
    }
    UniqueFd next;
    struct stat info {};
    error = platform::OpenAt(folder, name, platform::OpenAs::FolderNoFollow, next);
    if (error == 0) error = platform::StatOf(next.get(), info);
    if (error != 0) return UniqueFd();
    if (own && (info.st_uid != platform::CurrentUser() || (info.st_mode & 022) != 0)) {
        error = EPERM;
        return UniqueFd();
    }
    return next;
}

} // namespace

UniqueFd OpenStateFolder(bool make, int& error) {
    error = 0;
    std::string root;
    std::string below;
    // Only an absolute path counts, as the base directory rules say of every such variable.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
        root = state;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        root = home;
        below = ".local/state";
    } else {
        error = ENOENT;
        return UniqueFd();
    }
    UniqueFd folder;
    error = platform::OpenAt(platform::WorkingFolder(), root, platform::OpenAs::Folder, folder);
    if (error != 0) return UniqueFd();
    for (std::size_t at = 0; at < below.size();) {
        const std::size_t end = below.find('/', at);
        const std::string name = below.substr(at, end == std::string::npos ? end : end - at);
        folder = Step(folder.get(), name.c_str(), false, make, error);
        if (!folder.valid()) return folder;
        at = end == std::string::npos ? below.size() : end + 1;
    }
    return Step(folder.get(), "ravelin", true, make, error);
}

std::string StateFolderPath() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        return std::string(state) + "/ravelin";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.local/state/ravelin";
    return {};
}

int StateFolderRefusal() {
    int error = 0;
    OpenStateFolder(true, error);
    return error;
}

std::uint64_t MostDiskRecordLines(std::uint64_t bytes) {
    constexpr std::uint64_t MostDisks = 1u << 20;
    return std::min(bytes + 1, MostDisks) + 3;
}

std::string DiskJobRecordName(const char* kind, const FileIdentity& file) {
    return std::string(kind) + "-" + std::to_string(file.device) + "-" + std::to_string(file.inode);
}

} // namespace ravelin
