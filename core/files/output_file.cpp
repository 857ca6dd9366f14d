// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/output_file.h"

#include "core/job/ask_user.h"
#include "core/job/job_settings.h"
#include "core/job/retry.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ravelin {

UniqueFd CreateOutputFile(const std::string& path, std::uint64_t number) {
    for (;;) {
        ClearFileAttributes(path);
        UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
        const int openError = errno;
        if (file.valid() && FileLength(file.get()) == 0) return file;
        const std::string reason = file.valid() ? "File already exists" : ErrorText(openError);
        const std::string question =
            number >= 1
                ? Format("   Error creating fragment file No %llu: \t\n   %s \t\n   Do you want to "
                         "try again?",
                         static_cast<unsigned long long>(number), reason.c_str())
                : Format("   Can't create the target file: \t\n     %s \t\n   Do you want to try "
                         "again?",
                         reason.c_str());
        if (!UserWantsToTryAgain(question, ErrorCaption, MB_RETRYCANCEL | MB_ICONHAND, IDRETRY))
            return UniqueFd();
        if (file.valid()) {
            file.reset();
            ClearFileAttributes(path);
            ::unlink(path.c_str());
        }
    }
}

} // namespace ravelin
