// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/state_folder.h"

#include "core/platform/file_calls.h"

#include <algorithm>
#include <cerrno>

namespace ravelin {

namespace {

// One step down from `folder`, made where missing; a link at the name is never followed.
UniqueFd Step(platform::NativeHandle folder, const char* name, bool own, bool make, int& error) {
    if (make) {
        // Making comes first and EEXIST counts as success, so another job making the same folder
        // in the meantime does no harm.
        error = platform::MakeFolderAt(folder, name, 0700);
        if (error != 0 && error != EEXIST) return UniqueFd();
    }
    UniqueFd next;
    error = platform::OpenAt(folder, name, platform::OpenAs::FolderNoFollow, next);
    if (error != 0) return UniqueFd();
    // The check is on the opened descriptor, not the name, so the folder checked is the one
    // returned.
    if (own && (error = platform::CheckOwnFolder(next.get())) != 0) return UniqueFd();
    return next;
}

} // namespace

UniqueFd OpenStateFolder(bool make, int& error) {
    error = 0;
    platform::StatePlace place;
    if (!platform::StatePlaceOf(place)) {
        error = ENOENT;
        return UniqueFd();
    }
    UniqueFd folder;
    // The root is only opened, not made, so a missing root fails even with `make`.
    error =
        platform::OpenAt(platform::WorkingFolder(), place.root, platform::OpenAs::Folder, folder);
    if (error != 0) return UniqueFd();
    const std::string& below = place.below;
    // Walks one name at a time: ".local/state" gives ".local", then "state". An empty `below` goes
    // straight to the last step.
    for (std::size_t at = 0; at < below.size();) {
        const std::size_t end = below.find('/', at);
        const std::string name = below.substr(at, end == std::string::npos ? end : end - at);
        folder = Step(folder.get(), name.c_str(), false, make, error);
        if (!folder.valid()) return folder;
        at = end == std::string::npos ? below.size() : end + 1;
    }
    // Only this last folder must pass the ownership check; those above it need not.
    return Step(folder.get(), place.own.c_str(), true, make, error);
}

std::string StateFolderPath() {
    platform::StatePlace place;
    if (!platform::StatePlaceOf(place)) return {};
    return place.root + "/" + (place.below.empty() ? "" : place.below + "/") + place.own;
}

int StateFolderRefusal() {
    int error = 0;
    // Makes the folder as a side effect; the descriptor is dropped at once, as only the error
    // matters.
    OpenStateFolder(true, error);
    return error;
}

std::uint64_t MostDiskRecordLines(std::uint64_t bytes) {
    constexpr std::uint64_t MostDisks = 1u << 20;
    // A file of 10 bytes gives 14 lines; a very large one stops at 1048579.
    return std::min(bytes + 1, MostDisks) + 3;
}

std::string DiskJobRecordName(const char* kind, const FileIdentity& file) {
    return std::string(kind) + "-" + std::to_string(file.device) + "-" + std::to_string(file.inode);
}

} // namespace ravelin
