// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/stream_source.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelin {

StreamSource::StreamSource(int fd) : fd_(fd) {
    struct stat info {};
    kernel_ = ::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode);
}

Source::Copied StreamSource::CopyTo(int out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::splice(fd_, nullptr, out, nullptr, count - done, SPLICE_F_MORE);
        if (n == 0) {
            taken_ += done;
            return {done, true};
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            // The rest goes through the buffer, whose read tells a failure from the end.
            kernel_ = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    taken_ += done;
    return {done, false};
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
