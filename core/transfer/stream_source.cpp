// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/stream_source.h"

#include "core/platform/byte_io.h"

namespace ravelin {

StreamSource::StreamSource(platform::NativeHandle stream) : stream_(stream) {
    // A pipe of 1 MiB lets its writer go on while a block is being written out, instead of
    // waiting at every 64 KiB.
    platform::WidenPipe(stream);
}

IoResult StreamSource::Read(unsigned char* buffer, std::size_t count) {
    std::size_t got = 0;
    const int error = platform::ReadStream(stream_, buffer, count, got);
    // What came before a failure is kept: a stream cannot give it a second time.
    if (error != 0 && got == 0) return {0, error};
    taken_ += got;
    return {got, 0};
}

} // namespace ravelin
