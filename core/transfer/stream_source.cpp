// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/stream_source.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelin {

StreamSource::StreamSource(int fd) : fd_(fd) {
    struct stat info {};
    // A pipe of 1 MiB lets its writer go on while a block is being written out, instead of
    // waiting at every 64 KiB. Where the system allows less, the pipe stays as it is.
    if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode)) ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
}

IoResult StreamSource::Read(unsigned char* buffer, std::size_t count) {
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd_, buffer + got, count - got);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            // What came before the failure is kept: a stream cannot give it a second time.
            if (got > 0) break;
            return {0, errno};
        }
        got += static_cast<std::size_t>(n);
    }
    taken_ += got;
    return {got, 0};
}

} // namespace ravelin
