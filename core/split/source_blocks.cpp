// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/source_blocks.h"

#include "core/files/transfer_buffer.h"
#include "core/job/ask_user.h"
#include "core/job/retry.h"

#include <algorithm>

namespace ravelin {

namespace {

// Writes one chunk to the fragment; after a failed or short write the user may retry, and
// only the bytes not yet stored are written again.
void WriteChunk(Job& job, int fd, const unsigned char* chunk, std::size_t length,
                std::uint64_t number) {
    std::size_t stored = 0;
    for (;;) {
        const IoResult written = WriteAll(fd, chunk + stored, length - stored);
        stored += written.bytes;
        if (stored == length) return;
        TryAgainOrEnd(job,
                      Format("    Error saving data to file fragment No %llu: \t\n    %s",
                             static_cast<unsigned long long>(number),
                             ErrorText(written.error).c_str()),
                      ErrorCaption, MB_RETRYCANCEL | MB_ICONHAND, IDRETRY);
    }
}

} // namespace

std::size_t SourceBlocks::Next() {
    start_ = source_.Offset();
    loaded_ = !copier_.UsesKernel();
    length_ = loaded_ ? source_.ReadBlock(job_.Buffer(), SplitBlockFor(true))
                      : source_.PlanBlock(SplitBlockFor(false));
    return length_;
}

std::size_t SourceBlocks::CopyChunk(std::size_t position, std::size_t count, int fd,
                                    std::uint64_t number) {
    if (loaded_) return WriteFromBuffer(position, count, fd, number);
    // A short kernel copy is never believed to be the end of the source, and after a failure
    // the plain way tells the user whether reading or writing failed.
    const auto buffered = [&](std::uint64_t offset, std::size_t rest) {
        return std::optional(
            WriteFromBuffer(static_cast<std::size_t>(offset - start_), rest, fd, number));
    };
    return *copier_.Copy(source_.Fd(), start_ + position, fd, count, NoTrustedEnd, buffered);
}

std::size_t SourceBlocks::WriteFromBuffer(std::size_t at, std::size_t count, int fd,
                                          std::uint64_t number) {
    if (!loaded_) {
        length_ = std::max(source_.LoadBlock(start_, job_.Buffer(), length_), at);
        loaded_ = true;
    }
    count = std::min(count, length_ - at);
    WriteChunk(job_, fd, job_.Buffer() + at, count, number);
    return count;
}

} // namespace ravelin
