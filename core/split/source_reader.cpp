// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/split/source_reader.h"

#include "core/job/ask_user.h"
#include "core/job/retry.h"
#include "core/job/stop_check.h"

#include <algorithm>

namespace ravelin {

// Hands out the source file block by block, either read into a buffer or merely planned by length
// for a copy made elsewhere. Open must succeed first; it replaces the held file only once fstat
// has worked. ReadBlock and PlanBlock advance a shared offset, and LoadBlock later reads a planned
// block without moving it, unless the source proves shorter.
bool SourceReader::Open(const std::string& path) {
    UniqueFd fd = OpenRegularForReading(path);
    if (!fd.valid()) return false;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return false;
    identity_ = IdentityOf(info);
    attributes_ = info.st_mode & 07777;
    size_ = static_cast<std::uint64_t>(info.st_size);
    file_.reset(std::move(fd));
    return true;
}

std::size_t SourceReader::ReadAt(std::uint64_t start, unsigned char* block, std::size_t size,
                                 bool& atEnd) {
    for (;;) {
        const IoResult got = ReadFullAt(file_.get(), block, size, start);
        // A short read without an error is the end of the source; a failed one is retried from the
        // block's start.
        atEnd = got.error == 0 && got.bytes < size;
        if (got.error == 0) return got.bytes;
        TryAgainOrEnd(job_,
                      Format("   Error reading the source file: \t\n   %s \t\n   Do you want to "
                             "try again? \t",
                             ErrorText(got.error).c_str()),
                      ErrorCaption, MB_YESNO | MB_ICONHAND, IDYES);
    }
}

std::size_t SourceReader::ReadBlock(unsigned char* block, std::size_t size) {
    bool atEnd = false;
    const std::size_t got = ReadAt(offset_, block, size, atEnd);
    offset_ += got;
    ended_ = atEnd;
    return got;
}

std::size_t SourceReader::PlanBlock(std::size_t size) {
    const std::uint64_t now = FileLength(file_.get());
    // With 10,000 bytes now in the file, an offset of 8,000 and a size of 4,096, the plan is 2,000
    // bytes and the end is noted.
    const std::size_t length =
        now > offset_ ? static_cast<std::size_t>(std::min<std::uint64_t>(size, now - offset_)) : 0;
    offset_ += length;
    ended_ = length < size;
    return length;
}

std::size_t SourceReader::LoadBlock(std::uint64_t start, unsigned char* block, std::size_t length) {
    bool atEnd = false;
    const std::size_t got = ReadAt(start, block, length, atEnd);
    // PlanBlock had already moved the offset past the whole block, so it is set back to where the
    // bytes really stop.
    if (got < length) EndAt(start, got);
    return got;
}

void SourceReader::EndAt(std::uint64_t start, std::size_t length) {
    offset_ = start + length;
    ended_ = true;
}

} // namespace ravelin
