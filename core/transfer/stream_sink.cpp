// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/stream_sink.h"

#include "core/files/file_io.h"

#include <sys/stat.h>

namespace ravelin {

StreamSink::StreamSink(int fd) : fd_(fd) {
    struct stat info {};
    regular_ = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

IoResult StreamSink::Write(const unsigned char* bytes, std::size_t count) {
    return WriteAll(fd_, bytes, count);
}

} // namespace ravelin
