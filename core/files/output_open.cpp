// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/output_open.h"

#include "core/files/file_kind.h"

#include "core/platform/file_calls.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <sys/stat.h>

namespace ravelin {

namespace {

constexpr unsigned PrivateMode = 0600;
// Temporary names tried before giving up: the first is the stem itself, the others random,
// so that names planted ahead of the job cannot use them all up.
constexpr int TemporaryAttempts = 16;

OpenedOutput Failed(OpenFailure::Kind kind, int error) {
    return {UniqueFd(), {kind, error, 0, {}}};
}

// The stem, or for a later attempt the stem and a random tail; the last part of the name kept
// within platform::LongestName.
std::string CandidateName(const std::string& stem, int attempt) {
    std::string tail;
    if (attempt > 0) {
        unsigned char random[4] = {};
        if (!platform::RandomBytes(random, sizeof random))
            random[0] = static_cast<unsigned char>(attempt);
        char hex[16];
        std::snprintf(hex, sizeof hex, ".%02x%02x%02x%02x", random[0], random[1], random[2],
                      random[3]);
        tail = hex;
    }
    const std::size_t slash = stem.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (stem.size() - start + tail.size() <= platform::LongestName) return stem + tail;
    return stem.substr(0, start + platform::LongestName - tail.size()) + tail;
}

// The name `.NAME.new` beside `name`, which may be a path.
std::string ReplacementStem(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return name.substr(0, start) + "." + name.substr(start) + ".new";
}

// A new file put in place of `name`, which was seen as `seen`.
OpenedOutput PutNewInPlace(platform::NativeHandle folder, const std::string& name,
                           const struct stat& seen) {
    int error = 0;
    NewFile made = NewFile::Make(folder, ReplacementStem(name), false, error);
    if (!made.valid()) return Failed(OpenFailure::Kind::Error, error);
    error = made.PlaceOver(name);
    if (error == EPERM && static_cast<unsigned>(seen.st_uid) != platform::CurrentUser()) {
        const std::size_t slash = name.rfind('/');
        return {UniqueFd(),
                {OpenFailure::Kind::OtherUser, error, static_cast<unsigned>(seen.st_uid),
                 slash == std::string::npos ? name : name.substr(slash + 1)}};
    }
    if (error != 0) return Failed(OpenFailure::Kind::Error, error);
    return {made.TakeFile(), {}};
}

} // namespace

OpenedOutput OpenEmptyOutput(platform::NativeHandle folder, const std::string& name, bool replace) {
    // What another user puts at the name between the look and the open is looked at again.
    for (int look = 0; look < 3; ++look) {
        struct stat info {};
        if (const int error = platform::StatAt(folder, name, false, info)) {
            if (error != ENOENT) return Failed(OpenFailure::Kind::Refused, error);
            UniqueFd file = MakeNewFile(folder, name);
            if (file.valid()) return {std::move(file), {}};
            if (errno != EEXIST) return Failed(OpenFailure::Kind::Error, errno);
            continue;
        }
        const bool link = S_ISLNK(info.st_mode);
        if (!link)
            if (const int refusal = RefusalOf(info))
                return Failed(OpenFailure::Kind::Refused, refusal);
        // An empty file is never written into: whoever made it may hold it open, and would read
        // what the job writes there.
        const bool empty = !link && info.st_size == 0;
        if (!empty && !replace) return Failed(OpenFailure::Kind::HasData, EEXIST);
        return PutNewInPlace(folder, name, info);
    }
    return Failed(OpenFailure::Kind::HasData, EEXIST);
}

UniqueFd MakeNewFile(platform::NativeHandle folder, const std::string& name) {
    UniqueFd file;
    errno = platform::OpenAt(folder, name, platform::OpenAs::WriteNew, file, PrivateMode);
    return file;
}

unsigned DefaultFileMode() {
    return 0666 & ~platform::CreationMask();
}

int RenameWithoutReplacing(platform::NativeHandle folder, const std::string& from,
                           const std::string& to) {
    const int error = platform::RenameAt(folder, from, to, false);
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return error;
    // A file system without a rename that never replaces: a link to the new name fails where
    // anything has it, and only then does the old name go.
    const int linked = platform::LinkAt(folder, from, to);
    if (linked == 0) {
        platform::RemoveAt(folder, from);
        return 0;
    }
    if (linked == EEXIST) return EEXIST;
    struct stat seen {};
    if (platform::StatAt(folder, to, false, seen) == 0) return EEXIST;
    return platform::RenameAt(folder, from, to, true);
}

NewFile::NewFile(NewFile&& other) noexcept
    : folder_(other.folder_), file_(std::move(other.file_)),
      temporary_(std::move(other.temporary_)), placed_(other.placed_), made_(other.made_) {
    other.temporary_.clear();
}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
    if (this != &other) {
        Remove();
        folder_ = other.folder_;
        file_ = std::move(other.file_);
        temporary_ = std::move(other.temporary_);
        placed_ = other.placed_;
        made_ = other.made_;
        other.temporary_.clear();
    }
    return *this;
}

NewFile::~NewFile() {
    Remove();
}

void NewFile::Remove() {
    if (placed_ || temporary_.empty()) return;
    // Only the file made here goes, whatever was put at its name since.
    UniqueFd there;
    FileIdentity now;
    if (platform::OpenAt(folder_, temporary_, platform::OpenAs::NodeNoFollow, there) == 0 &&
        IdentityOfFile(there.get(), now) == 0 && now.device == made_.device &&
        now.inode == made_.inode) {
        there.Close();
        platform::RemoveAt(folder_, temporary_);
    }
    temporary_.clear();
}

NewFile NewFile::Make(platform::NativeHandle folder, const std::string& stem, bool unnamed,
                      int& error) {
    NewFile made;
    made.folder_ = folder;
    // An unnamed file is given its name through /proc (or by root through the descriptor).
    if (unnamed && platform::UnnamedFilesWork())
        platform::OpenAt(folder, {}, platform::OpenAs::Unnamed, made.file_, PrivateMode);
    for (int attempt = 0; !made.file_.valid() && attempt < TemporaryAttempts; ++attempt) {
        const std::string name = CandidateName(stem, attempt);
        const int failure =
            platform::OpenAt(folder, name, platform::OpenAs::ReadWriteNew, made.file_, PrivateMode);
        if (failure == 0) {
            made.temporary_ = name;
        } else if (failure != EEXIST) {
            error = failure;
            return NewFile();
        }
    }
    if (!made.file_.valid()) {
        error = EEXIST;
        return NewFile();
    }
    if (const int failure = IdentityOfFile(made.file_.get(), made.made_)) {
        error = failure;
        return NewFile();
    }
    return made;
}

int NewFile::LinkUnnamed(const std::string& name) {
    return platform::LinkHandleAt(file_, folder_, name);
}

int NewFile::PlaceAt(const std::string& name) {
    const int error =
        temporary_.empty() ? LinkUnnamed(name) : RenameWithoutReplacing(folder_, temporary_, name);
    if (error == 0) {
        placed_ = true;
        temporary_.clear();
    }
    return error;
}

int NewFile::PlaceOver(const std::string& name) {
    if (temporary_.empty()) {
        // The rename needs a name to go from; links are never followed and never replace.
        int error = EEXIST;
        for (int attempt = 1; error == EEXIST && attempt < TemporaryAttempts; ++attempt) {
            const std::string candidate = CandidateName(ReplacementStem(name), attempt);
            error = LinkUnnamed(candidate);
            if (error == 0) temporary_ = candidate;
        }
        if (error != 0) return error;
    }
    if (const int error = platform::RenameAt(folder_, temporary_, name, true)) return error;
    placed_ = true;
    temporary_.clear();
    return 0;
}

} // namespace ravelin
