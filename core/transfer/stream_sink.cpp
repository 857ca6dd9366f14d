// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/stream_sink.h"

#include "core/platform/byte_io.h"

namespace ravelin {

StreamSink::StreamSink(platform::NativeHandle stream) : stream_(stream) {
    const platform::StreamKind kind = platform::KindOfStream(stream);
    copies_ = kind == platform::StreamKind::Regular || kind == platform::StreamKind::Pipe;
    // A pipe of 1 MiB takes a large block in one go, instead of 16 turns of 64 KiB with its
    // reader.
    platform::WidenPipe(stream);
}

IoResult StreamSink::Write(const unsigned char* bytes, std::size_t count) {
    std::size_t done = 0;
    const int error = platform::Write(stream_, bytes, count, done);
    return {done, error};
}

IoResult StreamSink::WriteGathered(const platform::IoSpan* spans, std::size_t count) {
    std::size_t done = 0;
    const int error = platform::WriteGathered(stream_, spans, count, done);
    return {done, error};
}

platform::NativeHandle StreamSink::KernelFd() const {
#if defined(_WIN32)
    return platform::FileHandle::Invalid(); // no kernel copy there
#else
    return copies_ ? stream_ : platform::FileHandle::Invalid();
#endif
}

} // namespace ravelin
