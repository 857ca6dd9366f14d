// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/file_kind.h"

#include "core/platform/file_calls.h"

#include <cerrno>
#include <string>

namespace ravelin {

int RefusalOf(const struct stat& info) {
    if (S_ISREG(info.st_mode)) return 0;
    return S_ISDIR(info.st_mode) ? EISDIR : NotARegularFile;
}

UniqueFd OpenRegularForReading(const std::string& path, struct stat* opened) {
    struct stat info {};
    if (const int error = platform::StatAt(platform::WorkingFolder(), path, true, info)) {
        errno = error;
        return UniqueFd();
    }
    if (const int refusal = RefusalOf(info)) {
        errno = refusal;
        return UniqueFd();
    }
    return OpenRegularAt(platform::WorkingFolder(), path, opened);
}

namespace {

// Opening a device has effects of its own (a watchdog starts its countdown, a tape rewinds), and
// in a folder other users can write, a name looked at a moment ago may be a link to one by the
// time it is opened. No one but root can put a device node itself there, so only a link needs
// this: it is followed with O_PATH, which opens nothing, and the file it reaches is opened for
// reading only once its descriptor shows a regular file.
UniqueFd OpenLinkedRegular(platform::NativeHandle folder, const std::string& name) {
    UniqueFd reached;
    struct stat info {};
    int error = platform::OpenAt(folder, name, platform::OpenAs::Node, reached);
    if (error == 0) error = platform::StatOf(reached.get(), info);
    if (error == 0) error = RefusalOf(info);
    // Reopened through what was reached, not through whatever the link names by now.
    UniqueFd file;
    if (error == 0) error = platform::ReopenNode(reached, platform::OpenAs::Read, file);
    errno = error;
    return file;
}

} // namespace

UniqueFd OpenRegularAt(platform::NativeHandle folder, const std::string& name,
                       struct stat* opened) {
    // Opened without waiting, so that a pipe put at the name cannot hold the open until a
    // writer comes. It stays so: Linux ignores it for reads of regular files (since mandatory
    // locking went, in 5.15), and a read that ever failed for it would be the read-error
    // question, not a short fragment.
    UniqueFd file;
    int error = platform::OpenAt(folder, name, platform::OpenAs::ReadNoFollow, file);
    if (error == ELOOP) {
        file = OpenLinkedRegular(folder, name);
        error = errno;
    }
    struct stat info {};
    if (error == 0) error = platform::StatOf(file.get(), info);
    if (error == 0) error = RefusalOf(info);
    if (error != 0) {
        errno = error;
        return UniqueFd();
    }
    if (opened) *opened = info;
    return file;
}

UniqueFd OpenFolderForLookups(const std::string& path) {
    UniqueFd folder;
    errno = platform::OpenAt(platform::WorkingFolder(), path, platform::OpenAs::FolderNode, folder);
    return folder;
}

OutputSpot LookAtOutput(const std::string& path, int* error) {
    struct stat info {};
    if (const int failure = platform::StatAt(platform::WorkingFolder(), path, false, info)) {
        if (failure == ENOENT) return OutputSpot::Missing;
        if (error) *error = failure;
        return OutputSpot::Refused;
    }
    if (S_ISLNK(info.st_mode)) return OutputSpot::HasData;
    if (const int refusal = RefusalOf(info)) {
        if (error) *error = refusal;
        return OutputSpot::Refused;
    }
    return info.st_size == 0 ? OutputSpot::Empty : OutputSpot::HasData;
}

FileIdentity IdentityOf(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
            static_cast<std::int64_t>(info.st_size), platform::ModifiedOf(info),
            platform::ChangedOf(info)};
}

int IdentityOfFile(platform::NativeHandle file, FileIdentity& identity) {
    platform::FileFacts facts;
    if (const int error = platform::FactsOfHandle(file, facts)) return error;
    // Split as a struct stat has it, the nanoseconds never negative: a time before 1970 is then
    // the same identity whether it came from here or from IdentityOf.
    const auto time = [](std::int64_t nanoseconds) {
        std::int64_t seconds = nanoseconds / 1000000000;
        std::int64_t rest = nanoseconds % 1000000000;
        if (rest < 0) {
            seconds -= 1;
            rest += 1000000000;
        }
        return timespec{static_cast<time_t>(seconds), static_cast<long>(rest)};
    };
    identity = {facts.device, facts.index, static_cast<std::int64_t>(facts.size),
                time(facts.modified), time(facts.changed)};
    return 0;
}

bool SameIdentity(const FileIdentity& a, const FileIdentity& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
           a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
}

bool StillSameFile(const std::string& path, const FileIdentity& identity) {
    return StillSameFileAt(platform::WorkingFolder(), path, identity);
}

bool StillSameFileAt(platform::NativeHandle folder, const std::string& name,
                     const FileIdentity& identity) {
    // Through a handle of the node, as the identity was taken: on Windows a struct stat has
    // neither the file's index nor its whole size. A link is followed, as the name was when the
    // identity was taken; only the same file passes.
    platform::FileHandle node;
    platform::FileFacts facts;
    FileIdentity now;
    if (platform::OpenAt(folder, name, platform::OpenAs::Node, node) != 0 ||
        platform::FactsOfHandle(node.get(), facts) != 0 ||
        facts.kind != platform::NodeKind::Regular || IdentityOfFile(node.get(), now) != 0)
        return false;
    return SameIdentity(now, identity);
}

NameInFolder HoldNameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    NameInFolder held;
    held.name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    held.folder = OpenFolderForLookups(folder);
    return held;
}

void GiveWrittenFileMode(platform::NativeHandle fd, unsigned attributes) {
    struct stat info {};
    if (platform::StatOf(fd, info) != 0 || !S_ISREG(info.st_mode)) return;
    [[maybe_unused]] const int ignored = platform::ChangeMode(fd, attributes & 0777);
}

} // namespace ravelin
