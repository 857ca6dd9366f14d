// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/transfer/block_loop.h"
#include "core/transfer/sink.h"
#include "core/transfer/transfer_policy.h"
#include "core/transfer/watcher.h"

#include <cstdint>

namespace ravelin {

// The pieces the merges and the verifies share around their one block loop.

// The blocks of a merge. From removable disks, slow enough for the gauge to be watched block by
// block, the progress inside a fragment goes per transfer block. Else the kernel copies large
// blocks, and bytes summed in the buffer (`checksums`) go in blocks that stay in the
// processor's cache. The target stays open when the set ends: removals flush it first.
LoopSettings MergeBlocks(bool fromDisks, bool checksums);
// The blocks of a verify, read into the buffer and given to nothing.
LoopSettings VerifyBlocks();

// Opens the target ahead of the loop, asking `policy` about every failure as the loop would:
// a set whose fragments hold no byte still makes its target, and a merge from disks makes it
// only once fragment 1 is there. False when the user gave up or a Stop was confirmed.
// With `replace` a file with data at the target's name is replaced without a question (the
// user has answered one already).
bool OpenTarget(Sink& target, TransferPolicy& policy, bool replace = false);

// The progress display while fragments are read, after every chunk.
class ReadingProgress final : public Watcher {
  public:
    enum class Shows {
        Set, // the set's bytes of `total`, the fragment of `count` (a verify from a folder)
        SetAndOpened, // the set's bytes so far and the fragment's, from its opening (a merge from
                      // disks)
        Fragment,     // the fragment's bytes alone (a verify from disks)
    };
    explicit ReadingProgress(Shows shows, std::uint64_t total = 0, std::uint64_t count = 0)
        : shows_(shows), total_(total), count_(count) {}

    // Fragment `number`, `length` bytes long when it was opened, is read next.
    void Opened(std::uint64_t number, std::uint64_t length);
    void Moved(std::uint64_t moved, std::uint64_t part) override;
    void SourcePartEnded(std::uint64_t part, std::uint64_t length) override;

  private:
    void Show(std::uint64_t moved);

    Shows shows_;
    std::uint64_t total_;
    std::uint64_t count_;
    std::uint64_t number_ = 0;
    std::uint64_t length_ = 0;
    std::uint64_t start_ = 0; // the set's bytes before the open fragment
    std::uint64_t moved_ = 0;
    bool shown_ = false; // since the fragment opened
};

} // namespace ravelin
