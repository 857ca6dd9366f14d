// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_handle.h"
#include "core/transfer/source.h"

namespace ravelin {

// A pipe or terminal read once, front to back: the bytes come as the writer gives them, their
// count is known only at the end, and nothing read can be read again. The caller owns the
// descriptor (standard input), which stays open. The bytes are read and written, never
// spliced: a splice into a file holds the pipe's lock through the file system's whole buffered
// write, while the writer at the other end spins on it, and the pages are copied anyway.
class StreamSource final : public Source {
  public:
    explicit StreamSource(platform::NativeHandle stream);

    std::optional<std::uint64_t> Size() const override { return std::nullopt; }
    // Waits until `count` bytes have come or the writer has closed its end, so that a block is
    // full wherever the stream goes on: fragments then end where a file's would.
    IoResult Read(unsigned char* buffer, std::size_t count) override;

    // The bytes read so far.
    std::uint64_t Taken() const { return taken_; }

  private:
    platform::NativeHandle stream_;
    std::uint64_t taken_ = 0;
};

} // namespace ravelin
