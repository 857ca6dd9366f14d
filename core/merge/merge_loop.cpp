// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/merge/merge_loop.h"

#include "core/files/transfer_buffer.h"
#include "core/progress/progress_text.h"

namespace ravelin {

LoopSettings MergeBlocks(bool fromDisks, bool checksums) {
    if (fromDisks) return {LoopSettings::NoCut, TransferBufferSize, TransferBufferSize, false};
    // A kernel that refuses leaves the blocks as large as its own.
    return {LoopSettings::NoCut, LargeBlockSize, checksums ? ChecksumBlockSize : LargeBlockSize,
            false};
}

LoopSettings VerifyBlocks() {
    return {LoopSettings::NoCut, LargeBlockSize, LargeBlockSize, true};
}

bool OpenTarget(Sink& target, TransferPolicy& policy, bool replace) {
    for (;;) {
        const OpenFailure failure = target.Open(1, replace);
        if (!failure) return true;
        if (policy.OpenFailed(1, failure, replace) != TransferPolicy::Decision::Retry) return false;
    }
}

void ReadingProgress::Opened(std::uint64_t number, std::uint64_t length) {
    number_ = number;
    length_ = length;
    start_ = moved_;
    shown_ = false;
    if (shows_ != Shows::SetAndOpened) return;
    ShowFragmentProgress(start_, number_, 0, 0);
    SetGaugeValue(0);
}

void ReadingProgress::Moved(std::uint64_t moved, std::uint64_t) {
    moved_ = moved;
    Show(moved);
}

void ReadingProgress::SourcePartEnded(std::uint64_t, std::uint64_t) {
    // A fragment that gave no chunk (an empty one read into the buffer) is shown once all the
    // same, as read to its end.
    if (!shown_) Show(moved_);
}

void ReadingProgress::Show(std::uint64_t moved) {
    shown_ = true;
    const std::uint64_t done = moved - start_;
    switch (shows_) {
    case Shows::Set:
        ShowJobProgress(total_, moved, number_, count_);
        SetGaugeValue(Percent(moved, total_));
        break;
    case Shows::SetAndOpened:
        ShowFragmentProgress(moved, number_, length_, done);
        SetGaugeValue(Percent(done, length_));
        break;
    case Shows::Fragment:
        ShowFragmentProgress(done, number_, length_, done);
        SetGaugeValue(Percent(done, length_));
        break;
    }
}

} // namespace ravelin
