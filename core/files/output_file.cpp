// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/output_file.h"

#include "core/job/ask_user.h"
#include "core/job/job_settings.h"
#include "core/job/retry.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelin {

namespace {

// The first lines of the question about `path`, without the question itself.
std::string CreateFailure(std::uint64_t number, const std::string& reason) {
    return number >= 1 ? Format("   Error creating fragment file No %llu: \t\n   %s \t",
                                static_cast<unsigned long long>(number), reason.c_str())
                       : Format("   Can't create the target file: \t\n     %s \t", reason.c_str());
}

} // namespace

UniqueFd CreateOutputFile(const std::string& path, std::uint64_t number) {
    bool replaced = false;
    for (;;) {
        ClearFileAttributes(path);
        UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
        const int openError = errno;
        if (file.valid() && FileLength(file.get()) == 0) return file;
        const ExistingFiles policy = JobSettings.ExistingOutput;
        if (file.valid() && policy == ExistingFiles::Keep) {
            AskUser(CreateFailure(number, "File already exists"), ErrorCaption,
                    MB_OK | MB_ICONHAND);
            return UniqueFd();
        }
        // Replaced once only: a file that cannot be removed is asked about as before.
        const bool replace = file.valid() && policy == ExistingFiles::Replace && !replaced;
        if (!replace) {
            const std::string reason = file.valid() ? "File already exists" : ErrorText(openError);
            if (!UserWantsToTryAgain(CreateFailure(number, reason) +
                                         "\n   Do you want to try again?",
                                     ErrorCaption, MB_RETRYCANCEL | MB_ICONHAND, IDRETRY))
                return UniqueFd();
        }
        replaced = replace;
        if (file.valid()) {
            file.reset();
            ClearFileAttributes(path);
            ::unlink(path.c_str());
        }
    }
}

bool KeepsExistingFile(const std::string& path, std::uint64_t number) {
    return KeepsExistingFile(path, CreateFailure(number, "File already exists"));
}

bool KeepsExistingFile(const std::string& path, const std::string& message) {
    if (JobSettings.ExistingOutput != ExistingFiles::Keep) return false;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return false;
    if (S_ISREG(info.st_mode) && info.st_size == 0) return false;
    AskUser(message, ErrorCaption, MB_OK | MB_ICONHAND);
    return true;
}

} // namespace ravelin
