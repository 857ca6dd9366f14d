// SPDX-License-Identifier: GPL-3.0-or-later
#include "split/source_reader.h"

#include "app/ask_user.h"
#include "app/job_settings.h"
#include "app/worker.h"

#include <cerrno>

namespace ravelin {

// Hands a split its source block by block, moving the offset on only when a read succeeds. Open
// holds the new descriptor in a local first, so a failed open leaves the reader as it was.
// ReadBlock and Skip both advance the offset and set the end mark together.
bool SourceReader::Open(const std::string& path) {
    UniqueFd fd = OpenForReading(path);
    if (!fd.valid()) return false;
    size_ = FileLength(fd.get());
    file_.reset(std::move(fd));
    return true;
}

std::size_t SourceReader::ReadBlock(unsigned char* block, std::size_t size) {
    for (;;) {
        bool atEnd = false;
        const ssize_t got = ReadFullAt(file_.get(), block, size, offset_, &atEnd);
        if (got >= 0) {
            offset_ += static_cast<std::uint64_t>(got);
            ended_ = atEnd;
            return static_cast<std::size_t>(got);
        }
        const int answer = AskUser(Format("   Error reading the source file: \t\n   %s \t\n   Do "
                                          "you want to try again? \t",
                                          ErrorText(errno).c_str()),
                                   ErrorCaption, MB_YESNO | MB_ICONHAND);
        // The Stop flag is tested besides the answer, so a Stop ends the job even when the box
        // came back with IDYES.
        if (JobSettings.CancelRequested || answer != IDYES) EndTheJob();
    }
}

void SourceReader::Skip(std::size_t bytes, bool ended) {
    offset_ += bytes;
    ended_ = ended;
}

} // namespace ravelin
