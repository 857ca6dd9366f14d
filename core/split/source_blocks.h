// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/chunk_copy.h"
#include "core/files/transfer_buffer.h"
#include "core/split/source_reader.h"

#include <cstddef>
#include <cstdint>

namespace ravelin {

// The split's block without checksums, copied by the kernel: the large block of the merge, for
// the same reason. With checksums the block is ChecksumBlockSize, read into the buffer.
// Fragment sizes are whole KB, so every chunk but the source's last still ends at a multiple
// of 1,024 bytes of its fragment, as the checksum pair needs. A Stop acts within one block.
inline constexpr std::size_t SplitBlockSize = LargeBlockSize;
constexpr std::size_t SplitBlockFor(bool checksums) {
    return checksums ? ChecksumBlockSize : SplitBlockSize;
}

// The split's source, a block of SplitBlockFor(checksums) bytes at a time, its chunks copied into
// the fragments. A block is read into the job's buffer only where its bytes are needed
// there: for the checksum, or once the kernel has not copied them. Blocks, chunks, progress
// reports and stop checks are the caller's and fall where the buffered copy has them.
class SourceBlocks {
  public:
    SourceBlocks(Job& job, SourceReader& source, bool checksums)
        : job_(job), source_(source), copier_(!checksums) {}

    // Takes the next block; its length, 0 at the end of the source. Read already when the
    // kernel does not copy: its bytes are in Bytes().
    std::size_t Next();
    std::size_t Length() const { return length_; }
    // The block's bytes once read: the start of the job's buffer.
    const unsigned char* Bytes() { return job_.Buffer(); }

    // Copies `count` bytes of the block from `position` into fragment `number`, open as `fd`.
    // Returns the count copied, fewer only where the source ended early. A failed write may be
    // tried again with the bytes not yet stored; giving up ends the job.
    std::size_t CopyChunk(std::size_t position, std::size_t count, int fd, std::uint64_t number);

  private:
    // The buffered route of a chunk from `at` in the block: reads the block whole if it is not
    // yet, so that its later chunks come from the buffer too.
    std::size_t WriteFromBuffer(std::size_t at, std::size_t count, int fd, std::uint64_t number);

    Job& job_;
    SourceReader& source_;
    ChunkCopier copier_;
    std::uint64_t start_ = 0; // the block's offset in the source
    std::size_t length_ = 0;  // its length
    bool loaded_ = false;     // its bytes are in the job's buffer
};

} // namespace ravelin
