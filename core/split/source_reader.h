// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/job/job.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ravelin {

// The source of a split, read block by block from a tracked offset. A failed read is never
// taken as the end of the file: the user is asked to try again, and the same block is read
// again from the same place.
class SourceReader {
  public:
    explicit SourceReader(Job& job) : job_(job), file_{job.Control().inputHandle} {}

    // False with errno set when the file cannot be opened or is not a regular file.
    bool Open(const std::string& path);
    std::uint64_t Size() const { return size_; }
    // The file as it was opened, for the check before it is removed.
    const FileIdentity& Identity() const { return identity_; }
    // Its permission bits, which the fragments take.
    unsigned Attributes() const { return attributes_; }
    int Fd() const { return file_.get(); }

    // Fills the block, fewer bytes only at the end of the file. On a failed read asks
    // "Error reading the source file"; Yes reads again, No or a Stop ends the job.
    std::size_t ReadBlock(unsigned char* block, std::size_t size);
    // Takes the next block without reading it, for a kernel copy: its length from the file's
    // present size, 0 at the end.
    std::size_t PlanBlock(std::size_t size);
    // Reads a block taken by PlanBlock into memory after all, as ReadBlock would have; returns
    // its length, shorter when the file has shrunk meanwhile.
    std::size_t LoadBlock(std::uint64_t start, unsigned char* block, std::size_t length);

    bool Ended() const { return ended_; }
    std::uint64_t Offset() const { return offset_; }
    void Close() { file_.reset(); }

  private:
    // The file ended before a planned block was whole: it holds `length` bytes from `start`.
    void EndAt(std::uint64_t start, std::size_t length);
    // Fills the block from `start`, asking to try again on a failed read; the count read.
    std::size_t ReadAt(std::uint64_t start, unsigned char* block, std::size_t size, bool& atEnd);

    Job& job_;
    MirroredFd file_;
    std::uint64_t size_ = 0;
    FileIdentity identity_;
    unsigned attributes_ = 0;
    std::uint64_t offset_ = 0;
    bool ended_ = false;
};

} // namespace ravelin
