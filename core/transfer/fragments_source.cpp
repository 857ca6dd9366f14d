// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/fragments_source.h"

#include <fcntl.h>

namespace ravelin {

FragmentsSource::~FragmentsSource() {
    Close();
}

void FragmentsSource::Close() {
    mirror_ = -1;
    file_.reset();
}

Source::NextPart FragmentsSource::OpenNextPart(int& error) {
    if (number_ >= count_) return NextPart::NoMore;
    Close();
    struct stat info {};
    UniqueFd next = open_(number_ + 1, info, error);
    if (!next.valid()) return error == 0 ? NextPart::NoMore : NextPart::Failed;
    ++number_;
    file_ = std::move(next);
    mirror_ = file_.get();
    info_ = info;
    opened_ = length_ = static_cast<std::uint64_t>(info.st_size);
    offset_ = 0;
    // Each fragment may be on a file system of its own: the kernel is asked again.
    kernel_ = allowed_;
    // A deeper read-ahead keeps a cold disk streaming; for a small fragment it is a call more.
    if (length_ > sequentialFrom_) ::posix_fadvise(file_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return NextPart::Opened;
}

IoResult FragmentsSource::Read(unsigned char* buffer, std::size_t count) {
    const IoResult got = ReadFullAt(file_.get(), buffer, count, offset_);
    offset_ += got.bytes;
    return got;
}

Source::Copied FragmentsSource::CopyTo(int out, std::size_t count) {
    const IoResult copied = KernelCopy(file_.get(), offset_, out, count, length_);
    offset_ += copied.bytes;
    if (copied.error == 0 && copied.bytes < count && offset_ >= length_)
        return {copied.bytes, true};
    if (copied.bytes == count) {
        // Ended on a block's edge where it did when opened, unless it has grown since.
        if (offset_ == length_) {
            const std::uint64_t now = FileLength(file_.get());
            if (now <= length_) return {copied.bytes, true};
            length_ = now;
        }
        return {copied.bytes, false};
    }
    // Some file systems answer 0 for files they cannot copy; the buffer takes the rest of
    // this fragment, and a read tells a failure from a fragment that shrank.
    if (copied.error == 0 || KernelCopyRefused(copied.error)) kernel_ = false;
    return {copied.bytes, false};
}

} // namespace ravelin
