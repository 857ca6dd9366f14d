// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/record_watcher.h"

#include "core/checksum/fragment_record.h"
#include "core/files/file_io.h"
#include "core/files/partial_record.h"

namespace ravelin {

void RecordWatcher::PartEnded(std::uint64_t part, std::uint64_t length) {
    if (fragments_ == Fragments::OfTheSink) Ended(part, length);
}

void RecordWatcher::SourcePartEnded(std::uint64_t part, std::uint64_t length) {
    if (fragments_ == Fragments::OfTheSource) Ended(part, length);
}

void RecordWatcher::Ended(std::uint64_t part, std::uint64_t length) {
    // Without a record there is nothing to gather, nor any hash state to wait for.
    if (record_ == platform::FileHandle::Invalid()) return;
    lengths_.resize(static_cast<std::size_t>(part - first_));
    lengths_.back() = length;
    ended_ = part;
    if (syncEach_) {
        Sync();
        return;
    }
    Gather(hashes_ ? hashes_->FragmentsDone() : ended_);
    if (pending_.size() >= WriteEvery ||
        std::chrono::steady_clock::now() - lastWrite_ >= LinesEvery)
        Write();
}

// written_ moves on by one for each line, so lines come in fragment order and none twice, however
// often this is called.
void RecordWatcher::Gather(std::uint64_t upTo) {
    for (; written_ < upTo && written_ < ended_; ++written_) {
        const std::uint64_t n = written_ + 1;
        RecordedFragment fragment;
        fragment.length = lengths_[static_cast<std::size_t>(n - 1 - first_)];
        if (pairs_ && n <= pairs_->Count()) {
            fragment.pair = pairs_->Pairs()[static_cast<std::size_t>(n - 1)];
            fragment.pairOnly = true;
        }
        // Hashes override the pairOnly set above, since the line then carries the digest and
        // stream state as well.
        if (hashes_) {
            fragment.pairOnly = false;
            fragment.sums = true;
            fragment.sha = hashes_->FragmentDigest(n);
            fragment.wholeState = hashes_->WholeStateAt(n);
        }
        pending_ += FragmentRecordLine(n, fragment) + "\n";
    }
}

void RecordWatcher::Write() {
    lastWrite_ = std::chrono::steady_clock::now();
    if (pending_.empty()) return;
    pending_.pop_back(); // Append ends the text with its own line break
    // A record that cannot be added to only makes a later resume prove less.
    if (record_ != platform::FileHandle::Invalid() && PartialRecord::Append(record_, pending_) != 0)
        record_ = platform::FileHandle::Invalid();
    pending_.clear();
}

void RecordWatcher::Flush() {
    Gather(ended_);
    Write();
}

int RecordWatcher::Sync() {
    Flush();
    return record_ != platform::FileHandle::Invalid() ? FlushToDisk(record_) : 0;
}

} // namespace ravelin
