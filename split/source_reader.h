// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/job_settings.h"
#include "files/file_io.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ravelin {

// The source of a split, read block by block from a tracked offset. A failed read is never
// taken as the end of the file: the user is asked to try again, and the same block is read
// again from the same place.
class SourceReader {
  public:
    // False with errno set when the file cannot be opened.
    bool Open(const std::string& path);
    std::uint64_t Size() const { return size_; }
    int Fd() const { return file_.get(); }

    // Fills the block, fewer bytes only at the end of the file. On a failed read asks
    // "Error reading the source file"; Yes reads again, No or a Stop ends the job.
    std::size_t ReadBlock(unsigned char* block, std::size_t size);
    // Counts bytes moved past the reader by other means (a kernel copy).
    void Skip(std::size_t bytes, bool ended);

    bool Ended() const { return ended_; }
    std::uint64_t Offset() const { return offset_; }
    void Close() { file_.reset(); }

  private:
    MirroredFd file_{JobSettings.InputHandle};
    std::uint64_t size_ = 0;
    std::uint64_t offset_ = 0;
    bool ended_ = false;
};

} // namespace ravelin
