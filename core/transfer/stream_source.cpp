// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/stream_source.h"

#include <cerrno>
#include <unistd.h>

namespace ravelin {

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
