// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/output_open.h"

#include "core/files/file_kind.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelin {

namespace {

constexpr int NewFileFlags = O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
constexpr mode_t PrivateMode = 0600;
// Temporary names tried before giving up: the first is the stem itself, the others random,
// so that names planted ahead of the job cannot use them all up.
constexpr int TemporaryAttempts = 16;

OpenedOutput Failed(OpenFailure::Kind kind, int error) {
    return {UniqueFd(), {kind, error, 0, {}}};
}

// The stem, or for a later attempt the stem and a random tail; the last part of the name kept
// within NAME_MAX.
std::string CandidateName(const std::string& stem, int attempt) {
    std::string tail;
    if (attempt > 0) {
        unsigned char random[4] = {};
        if (::getrandom(random, sizeof random, 0) != sizeof random)
            random[0] = static_cast<unsigned char>(attempt);
        char hex[16];
        std::snprintf(hex, sizeof hex, ".%02x%02x%02x%02x", random[0], random[1], random[2],
                      random[3]);
        tail = hex;
    }
    const std::size_t slash = stem.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (stem.size() - start + tail.size() <= NAME_MAX) return stem + tail;
    return stem.substr(0, start + NAME_MAX - tail.size()) + tail;
}

// The name `.NAME.new` beside `name`, which may be a path.
std::string ReplacementStem(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    return name.substr(0, start) + "." + name.substr(start) + ".new";
}

// A new file put in place of `name`, which was seen as `seen`.
OpenedOutput PutNewInPlace(int folder, const std::string& name, const struct stat& seen) {
    int error = 0;
    NewFile made = NewFile::Make(folder, ReplacementStem(name), false, error);
    if (!made.valid()) return Failed(OpenFailure::Kind::Error, error);
    error = made.PlaceOver(name);
    if (error == EPERM && seen.st_uid != ::geteuid()) {
        const std::size_t slash = name.rfind('/');
        return {UniqueFd(),
                {OpenFailure::Kind::OtherUser, error, seen.st_uid,
                 slash == std::string::npos ? name : name.substr(slash + 1)}};
    }
    if (error != 0) return Failed(OpenFailure::Kind::Error, error);
    return {made.TakeFile(), {}};
}

} // namespace

OpenedOutput OpenEmptyOutput(int folder, const std::string& name, bool replace) {
    // What another user puts at the name between the look and the open is looked at again.
    for (int look = 0; look < 3; ++look) {
        struct stat info {};
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) return Failed(OpenFailure::Kind::Refused, errno);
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

UniqueFd MakeNewFile(int folder, const std::string& name) {
    return UniqueFd(::openat(folder, name.c_str(), O_WRONLY | NewFileFlags, PrivateMode));
}

unsigned DefaultFileMode() {
    unsigned mask = 077;
    bool known = false;
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (!known && std::fgets(line, sizeof line, status))
            known = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
    }
    if (!known) {
        const mode_t old = ::umask(077);
        ::umask(old);
        mask = old;
    }
    return 0666 & ~mask;
}

int RenameWithoutReplacing(int folder, const std::string& from, const std::string& to) {
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) == 0) {
        ::unlinkat(folder, from.c_str(), 0);
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    struct stat seen {};
    if (::fstatat(folder, to.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0 ? 0 : errno;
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
    struct stat info {};
    if (::fstatat(folder_, temporary_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        info.st_dev == made_.st_dev && info.st_ino == made_.st_ino)
        ::unlinkat(folder_, temporary_.c_str(), 0);
    temporary_.clear();
}

NewFile NewFile::Make(int folder, const std::string& stem, bool unnamed, int& error) {
    NewFile made;
    made.folder_ = folder;
    // An unnamed file is given its name through /proc (or by root through the descriptor).
    if (unnamed && ::access("/proc/self/fd", X_OK) == 0)
        made.file_.reset(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, PrivateMode));
    for (int attempt = 0; !made.file_.valid() && attempt < TemporaryAttempts; ++attempt) {
        const std::string name = CandidateName(stem, attempt);
        made.file_.reset(::openat(folder, name.c_str(), O_RDWR | NewFileFlags, PrivateMode));
        if (made.file_.valid()) {
            made.temporary_ = name;
        } else if (errno != EEXIST) {
            error = errno;
            return NewFile();
        }
    }
    if (!made.file_.valid() || ::fstat(made.file_.get(), &made.made_) != 0) {
        error = made.file_.valid() ? errno : EEXIST;
        return NewFile();
    }
    return made;
}

int NewFile::LinkUnnamed(const std::string& name) {
    if (::linkat(file_.get(), "", folder_, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    const std::string self = "/proc/self/fd/" + std::to_string(file_.get());
    return ::linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0
                                                                                           : errno;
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
    if (::renameat(folder_, temporary_.c_str(), folder_, name.c_str()) != 0) return errno;
    placed_ = true;
    temporary_.clear();
    return 0;
}

} // namespace ravelin
