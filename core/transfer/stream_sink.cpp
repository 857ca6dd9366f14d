// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/stream_sink.h"

#include "core/files/file_io.h"

namespace ravelin {

IoResult StreamSink::Write(const unsigned char* bytes, std::size_t count) {
    return WriteAll(fd_, bytes, count);
}

} // namespace ravelin
