// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/fragments_source.h"

#include "core/platform/read_hint.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>

namespace ravelin {

FragmentsSource::~FragmentsSource() {
    Close();
}

void FragmentsSource::Close() {
    mirror_ = -1;
    file_.reset();
    held_ = nullptr;
}

bool FragmentsSource::ReadAhead(int folder, std::uint64_t longest, NameOf name, Opened opened,
                                bool toTheOpener) {
    batch_ = FragmentBatch::Make(folder, longest);
    toTheOpener_ = toTheOpener;
    name_ = std::move(name);
    announce_ = std::move(opened);
    return batch_ != nullptr;
}

std::size_t FragmentsSource::HeldParts(iovec* spans, std::size_t most) {
    if (!held_ || most == 0) return 0;
    spans[0] = {const_cast<unsigned char*>(held_) + offset_,
                static_cast<std::size_t>(length_ - offset_)};
    std::size_t count = 1;
    for (std::uint64_t n = number_ + 1; count < most && n <= count_ && batch_->Holds(n); ++n) {
        const FragmentBatch::Result& r = batch_->At(n);
        if (r.kind != FragmentBatch::Result::Kind::Read) break;
        spans[count++] = {const_cast<unsigned char*>(r.bytes), r.length};
    }
    return count;
}

Source::NextPart FragmentsSource::OpenNextPart(int& error) {
    if (number_ >= count_) return NextPart::NoMore;
    Close();
    const std::uint64_t next = number_ + 1;
    if (batch_ && plainNext_ != next) {
        if (!batch_->Holds(next)) {
            // The names of this batch, and of the one after it, whose looks are made meanwhile;
            // a name that is empty ends both.
            const auto namesFrom = [this](std::uint64_t from, std::vector<std::string>& names) {
                names.clear();
                for (std::uint64_t n = from; n <= count_ && names.size() < batch_->Slots(); ++n) {
                    names.push_back(name_(n));
                    if (names.back().empty()) {
                        names.pop_back();
                        return false;
                    }
                }
                return true;
            };
            std::vector<std::string> upcoming;
            if (namesFrom(next, names_)) namesFrom(next + names_.size(), upcoming);
            // A ring that failed as a whole leaves the rest of the set to the plain way.
            if (!names_.empty() && !batch_->Fill(next, names_, std::move(upcoming))) batch_.reset();
        }
        if (batch_ && batch_->Holds(next)) {
            const FragmentBatch::Result& r = batch_->At(next);
            if (r.kind == FragmentBatch::Result::Kind::Read) {
                number_ = next;
                info_ = r.info;
                opened_ = length_ = r.length;
                offset_ = 0;
                held_ = r.bytes;
                kernel_ = false;
                announce_(next, info_);
                return NextPart::Opened;
            }
            if (r.kind == FragmentBatch::Result::Kind::Failed && !toTheOpener_) {
                // Asked about once with the completion's reason; a try again opens it plainly.
                error = r.error;
                plainNext_ = next;
                return NextPart::Failed;
            }
        }
    }
    // The job's open may pass over fragments: the batch's names after this one may be others'.
    if (batch_ && toTheOpener_) batch_->Forget();
    struct stat info {};
    UniqueFd file = open_(next, info, error);
    if (!file.valid()) return error == 0 ? NextPart::NoMore : NextPart::Failed;
    ++number_;
    file_ = std::move(file);
    mirror_ = file_.get();
    info_ = info;
    opened_ = length_ = static_cast<std::uint64_t>(info.st_size);
    offset_ = 0;
    // Each fragment may be on a file system of its own: the kernel is asked again.
    kernel_ = allowed_;
    // A deeper read-ahead keeps a cold disk streaming; for a small fragment it is a call more.
    if (length_ > sequentialFrom_) platform::HintSequentialReading(file_.get());
    return NextPart::Opened;
}

IoResult FragmentsSource::Read(unsigned char* buffer, std::size_t count) {
    if (held_) {
        const std::size_t got =
            static_cast<std::size_t>(std::min<std::uint64_t>(count, length_ - offset_));
        std::memcpy(buffer, held_ + offset_, got);
        offset_ += got;
        return {got, 0};
    }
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
