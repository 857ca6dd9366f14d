// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_handle.h"
#include "core/transfer/sink.h"

namespace ravelin {

// A pipe, terminal or redirected file the joined bytes are written to as one part: standard
// output. The caller owns the descriptor, which stays open; nothing is set aside, flushed or
// given permission bits, since whoever reads it decides what becomes of the bytes.
class StreamSink final : public Sink {
  public:
    explicit StreamSink(platform::NativeHandle stream);

    OpenFailure Open(std::uint64_t, bool) override { return {}; }
    IoResult Write(const unsigned char* bytes, std::size_t count) override;
    IoResult WriteGathered(const platform::IoSpan* spans, std::size_t count) override;
    // A redirect to a regular file or a pipe takes kernel copies; a terminal is written to.
    platform::NativeHandle KernelFd() const override;
    int Close() override { return 0; }

  private:
    platform::NativeHandle stream_;
    bool copies_ = false;
};

} // namespace ravelin
