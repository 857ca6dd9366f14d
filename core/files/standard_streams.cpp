// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/standard_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace ravelin {

void OpenMissingStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is this one, as every lower one is open by now.
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened > fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

} // namespace ravelin
