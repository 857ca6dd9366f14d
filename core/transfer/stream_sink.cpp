// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/stream_sink.h"

#include "core/files/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace ravelin {

StreamSink::StreamSink(int fd) : fd_(fd) {
    struct stat info {};
    copies_ = ::fstat(fd, &info) == 0 && (S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode));
    // A pipe of 1 MiB takes a large block in one go, instead of 16 turns of 64 KiB with its
    // reader. Where the system allows less, the pipe stays as it is.
    if (S_ISFIFO(info.st_mode)) ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
}

IoResult StreamSink::Write(const unsigned char* bytes, std::size_t count) {
    return WriteAll(fd_, bytes, count);
}

IoResult StreamSink::WriteGathered(const iovec* spans, std::size_t count) {
    return WriteAllGathered(fd_, spans, count);
}

} // namespace ravelin
