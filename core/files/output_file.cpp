// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/output_file.h"

#include "core/files/file_kind.h"
#include "core/job/ask_user.h"
#include "core/job/retry.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelin {

namespace {

// Opens the output at `path` as LookAtOutput found it; never through a link, never waiting
// on a pipe. A new file is made with O_EXCL, so that nothing put there meanwhile is taken
// over. Sets `spot` to what was met when the open did not give an empty regular file.
UniqueFd OpenOutput(const std::string& path, OutputSpot& spot, int& error) {
    spot = LookAtOutput(path, &error);
    if (spot == OutputSpot::Missing) {
        UniqueFd file(
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (file.valid()) return file;
        error = errno;
        if (error == EEXIST) spot = OutputSpot::HasData; // made by someone else meanwhile
        return file;
    }
    if (spot != OutputSpot::Empty) return UniqueFd();
    ClearFileAttributes(path);
    UniqueFd file(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) {
        error = errno;
        return file;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || (error = RefusalOf(info)) != 0) {
        spot = OutputSpot::Refused;
        return UniqueFd();
    }
    if (info.st_size != 0) {
        spot = OutputSpot::HasData;
        return UniqueFd();
    }
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags >= 0) ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    // An empty file left by a job killed outright may still hold the room that job set aside.
    [[maybe_unused]] const int ignored = ::ftruncate(file.get(), 0);
    return file;
}

// The first lines of the question about `path`, without the question itself.
std::string CreateFailure(std::uint64_t number, const std::string& reason) {
    return number >= 1 ? Format("   Error creating fragment file No %llu: \t\n   %s \t",
                                static_cast<unsigned long long>(number), reason.c_str())
                       : Format("   Can't create the target file: \t\n     %s \t", reason.c_str());
}

} // namespace

UniqueFd CreateOutputFile(Job& job, const std::string& path, std::uint64_t number) {
    bool replaced = false;
    for (;;) {
        OutputSpot spot = OutputSpot::Missing;
        int openError = 0;
        UniqueFd file = OpenOutput(path, spot, openError);
        if (file.valid()) return file;
        const bool hasData = spot == OutputSpot::HasData;
        const ExistingFiles policy = job.Description().existing;
        if (hasData && policy == ExistingFiles::Keep) {
            AskUser(job, CreateFailure(number, "File already exists"), ErrorCaption,
                    MB_OK | MB_ICONHAND);
            return UniqueFd();
        }
        // Replaced once only: a file that cannot be removed is asked about as before.
        const bool replace = hasData && policy == ExistingFiles::Replace && !replaced;
        if (!replace) {
            const std::string reason = hasData ? "File already exists" : ErrorText(openError);
            if (!UserWantsToTryAgain(
                    job, CreateFailure(number, reason) + "\n   Do you want to try again?",
                    ErrorCaption, MB_RETRYCANCEL | MB_ICONHAND, IDRETRY))
                return UniqueFd();
        }
        replaced = replace;
        // Only a file with data, or a link, is replaced; a link goes, not what it points to.
        // A folder, pipe or device is never removed: Retry looks again.
        if (hasData) {
            ClearFileAttributes(path);
            ::unlink(path.c_str());
        }
    }
}

bool KeepsExistingFile(Job& job, const std::string& path, std::uint64_t number) {
    return KeepsExistingFile(job, path, CreateFailure(number, "File already exists"));
}

bool KeepsExistingFile(Job& job, const std::string& path, const std::string& message) {
    if (job.Description().existing != ExistingFiles::Keep) return false;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return false;
    if (S_ISREG(info.st_mode) && info.st_size == 0) return false;
    AskUser(job, message, ErrorCaption, MB_OK | MB_ICONHAND);
    return true;
}

} // namespace ravelin
