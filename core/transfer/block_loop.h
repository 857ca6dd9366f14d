// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/transfer/sink.h"
#include "core/transfer/source.h"
#include "core/transfer/transfer_policy.h"
#include "core/transfer/watcher.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace ravelin {

// How the loop cuts and paces what it moves.
struct LoopSettings {
    // Every output part but the last holds this many bytes; with NoCut a part ends only where
    // the policy moves the loop on to the next (a full disk), else there is one.
    static constexpr std::uint64_t NoCut = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t partLength = NoCut;
    // Bytes per kernel copy, and per block read into the buffer (at most the buffer's room).
    // A stop check falls between any two of them.
    std::size_t kernelBlock = 0;
    std::size_t bufferBlock = 0;
    // Off: the last part stays open when the source ends, for the caller to finish and close
    // (a merge's target, which removals flush first).
    bool closeLastPart = true;
    // On: the first part is opened before the first block is read, so that an empty source
    // still gives one part, empty (a split across disks always leaves fragment 1).
    bool firstPartAtOnce = false;
    // A resumed job: this many output parts, of this many bytes in all, are done already; the
    // next part opened is number partsBefore + 1, and the counts go on from there.
    std::uint64_t partsBefore = 0;
    std::uint64_t movedBefore = 0;
};

struct LoopResult {
    enum class End {
        Done,    // the source ended and every part is closed
        Stopped, // the policy's stop check ended it; the open part is left as it is
        GaveUp,  // the policy gave up on a failure; the open part is left as it is
    };
    End end = End::Done;
    std::uint64_t moved = 0; // bytes stored in the sink
    std::uint64_t parts = 0; // output parts opened
};

// The one loop that moves a job's bytes from a source to a sink. Without a watcher that wants
// the bytes, the kernel copies each chunk straight from the source's file into the open part;
// what it leaves over, and everything when the bytes are wanted, goes through the job's
// buffer. Chunks end at the parts' edges, so a new part is opened only once a byte for it has
// been read (the first at once where the settings say so). A source in parts (the fragments of a
// set) is moved on from one to the next. Failures come back from the source and the sink as values
// and go to the policy, which decides; only bytes actually stored are counted, so that a retry
// stores nothing twice.
class BlockLoop {
  public:
    BlockLoop(Source& source, Sink& sink, TransferPolicy& policy, unsigned char* buffer,
              std::size_t bufferSize)
        : source_(source), sink_(sink), policy_(policy), buffer_(buffer), room_(bufferSize) {}

    // Watchers see every chunk in the order they were added.
    void Watch(Watcher& watcher) { watchers_.push_back(&watcher); }

    LoopResult Run(const LoopSettings& settings);

  private:
    enum class Step {
        Go,      // on with the next step
        Ended,   // the source's present part has ended
        Done,    // the source has no more parts
        Stopped, // the policy's stop check said so
        GaveUp,  // the policy gave up on a failure
    };

    // One block of the source, cut into chunks at the parts' edges.
    Step MoveBlock(std::uint64_t& partRead);
    // The parts the source holds whole in memory, with one gathered write: Go when there were
    // none (or the write stopped inside one, whose rest MoveBlock then stores and asks about),
    // Ended when it moved on past some.
    Step MoveHeldParts(std::uint64_t& partRead);
    Step NextSourcePart();
    Step OpenPart(std::uint64_t number);
    Step ClosePart();
    // Reads up to `count` bytes into the buffer, asking the policy about failures.
    Step ReadInto(std::size_t count, std::size_t& got);
    // Stores `count` bytes of the buffer from `at`, asking the policy about failures; a full
    // part that the policy ends goes on in the next one, or is made anew. The watchers are told
    // of the bytes once the policy has kept them.
    Step Store(std::size_t at, std::size_t count);
    // Moves one chunk left in the source for the kernel; `stored` comes short only where the
    // source's part ended.
    Step CopyChunk(std::size_t count, std::size_t& stored);
    // Hands stored bytes of the buffer to the watchers that want them.
    void Tell(std::size_t at, std::size_t count);
    void TellBytes(const unsigned char* bytes, std::size_t count);

    Source& source_;
    Sink& sink_;
    TransferPolicy& policy_;
    unsigned char* buffer_;
    std::size_t room_;
    std::vector<Watcher*> watchers_;
    std::vector<platform::IoSpan> held_;
    LoopSettings settings_;
    bool wantsBytes_ = false;
    std::uint64_t moved_ = 0;
    std::uint64_t part_ = 0;       // the output part open, or last opened
    std::uint64_t partStored_ = 0; // bytes stored in it
    bool open_ = false;
};

} // namespace ravelin
