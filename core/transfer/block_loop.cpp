// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/block_loop.h"

#include <algorithm>
#include <climits>

namespace ravelin {

LoopResult BlockLoop::Run(const LoopSettings& settings) {
    wantsBytes_ = std::any_of(watchers_.begin(), watchers_.end(),
                              [](const Watcher* w) { return w->WantsBytes(); });
    settings_ = settings;
    settings_.bufferBlock = std::min(settings.bufferBlock, room_);
    moved_ = settings.movedBefore;
    part_ = settings.partsBefore;
    partStored_ = 0;
    open_ = false;
    const auto finish = [&](Step step) {
        LoopResult result;
        result.end = step == Step::Done      ? LoopResult::End::Done
                     : step == Step::Stopped ? LoopResult::End::Stopped
                                             : LoopResult::End::GaveUp;
        result.moved = moved_;
        result.parts = part_;
        return result;
    };
    std::uint64_t partRead = 0; // bytes of the source's present part
    // A source in parts that has opened none yet opens its first before the first block.
    if (!source_.HasOpenPart()) {
        if (const Step step = NextSourcePart(); step != Step::Go) return finish(step);
    }
    if (settings_.firstPartAtOnce) {
        if (const Step step = OpenPart(part_ + 1); step != Step::Go) return finish(step);
    }
    for (;;) {
        Step step = MoveHeldParts(partRead);
        if (step == Step::Ended) continue;
        if (step == Step::Go) step = MoveBlock(partRead);
        if (step == Step::Ended) {
            for (Watcher* w : watchers_)
                w->SourcePartEnded(source_.Part(), partRead);
            partRead = 0;
            step = NextSourcePart();
        }
        if (step == Step::Done) break;
        if (step != Step::Go) return finish(step);
    }
    if (open_ && settings_.closeLastPart) {
        if (const Step step = ClosePart(); step != Step::Go) return finish(step);
    }
    return finish(Step::Done);
}

BlockLoop::Step BlockLoop::MoveBlock(std::uint64_t& partRead) {
    if (!policy_.Continue()) return Step::Stopped;
    // The block: left in the source for the kernel, or read into the buffer.
    const bool inBuffer = wantsBytes_ || !source_.CanCopy();
    std::size_t length = 0;
    bool ended = false;
    if (inBuffer) {
        if (const Step step = ReadInto(settings_.bufferBlock, length); step != Step::Go)
            return step;
        // If the source part stops exactly at a full block, the next read gives 0 bytes, and that
        // empty block reports the end without opening a part.
        ended = length < settings_.bufferBlock;
    } else {
        length = source_.Plan(settings_.kernelBlock);
        ended = length < settings_.kernelBlock;
    }
    for (std::size_t position = 0; position < length;) {
        if (!open_ || partStored_ == settings_.partLength) {
            if (open_) {
                if (const Step step = ClosePart(); step != Step::Go) return step;
            }
            if (const Step step = OpenPart(part_ + 1); step != Step::Go) return step;
        }
        // A chunk never crosses a part's end: with partLength 2500 and blocks of 1000, the third
        // block goes as 500 bytes to part 1 and 500 to part 2.
        const std::size_t chunk = static_cast<std::size_t>(
            std::min<std::uint64_t>(length - position, settings_.partLength - partStored_));
        for (Watcher* w : watchers_)
            w->Storing(moved_, part_);
        std::size_t stored = chunk;
        const Step step = inBuffer ? Store(position, chunk) : CopyChunk(chunk, stored);
        if (step != Step::Go && step != Step::Ended) return step;
        position += stored;
        moved_ += stored;
        partRead += stored;
        for (Watcher* w : watchers_)
            w->Moved(moved_, part_);
        // Asked ahead of the end, so a stop during the last chunk still gives Stopped, with the
        // part left open.
        if (!policy_.Continue()) return Step::Stopped;
        if (step == Step::Ended) return Step::Ended;
    }
    return ended ? Step::Ended : Step::Go;
}

BlockLoop::Step BlockLoop::MoveHeldParts(std::uint64_t& partRead) {
    // Output cut into parts would end some inside a span; such a job has no small fragments.
    if (settings_.partLength != LoopSettings::NoCut) return Step::Go;
    if (held_.empty()) held_.resize(platform::MostSpans);
    const std::size_t count = source_.LendHeld(held_.data(), held_.size());
    if (count == 0) return Step::Go;
    if (!policy_.Continue()) return Step::Stopped;
    if (!open_) {
        if (const Step step = OpenPart(part_ + 1); step != Step::Go) return step;
    }
    for (Watcher* w : watchers_)
        w->Storing(moved_, part_);
    const IoResult written = sink_.WriteGathered(held_.data(), count);
    std::size_t stored = written.bytes;
    partStored_ += stored;
    // Only parts stored whole end here: each is told in turn, and only then may it go (a merge's
    // removals flush what was stored before they remove anything).
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* bytes = held_[i].bytes;
        const std::size_t length = held_[i].length;
        if (stored < length) {
            // The write stopped inside this part: what of it was stored is told, and the rest
            // goes the buffered way, which asks the policy about the failure.
            TellBytes(bytes, stored);
            source_.Took(stored);
            moved_ += stored;
            partRead += stored;
            for (Watcher* w : watchers_)
                w->Moved(moved_, part_);
            return Step::Go;
        }
        TellBytes(bytes, length);
        stored -= length;
        moved_ += length;
        partRead += length;
        for (Watcher* w : watchers_)
            w->Moved(moved_, part_);
        for (Watcher* w : watchers_)
            w->SourcePartEnded(source_.Part(), partRead);
        partRead = 0;
        if (const Step step = NextSourcePart(); step != Step::Go) return step;
        // A Stop acts at the next fragment's edge, as in the plain loop; what the write stored
        // past it stays in the target as a part left open would, never told as appended.
        if (!policy_.Continue()) return Step::Stopped;
    }
    return Step::Ended;
}

BlockLoop::Step BlockLoop::NextSourcePart() {
    for (;;) {
        int error = 0;
        switch (source_.OpenNextPart(error)) {
        case Source::NextPart::Opened:
            return Step::Go;
        case Source::NextPart::NoMore:
            return Step::Done;
        case Source::NextPart::Failed:
            if (policy_.PartFailed(source_.Part() + 1, error) == TransferPolicy::Decision::End)
                return Step::GaveUp;
        }
    }
}

BlockLoop::Step BlockLoop::OpenPart(std::uint64_t number) {
    if (!policy_.ReadyForPart(number)) return Step::GaveUp;
    bool replace = false;
    for (;;) {
        const OpenFailure failure = sink_.Open(number, replace);
        if (!failure) break;
        if (policy_.OpenFailed(number, failure, replace) != TransferPolicy::Decision::Retry)
            return Step::GaveUp;
    }
    // Set only once the sink has opened, so a refused new part leaves result.parts at the one
    // before.
    part_ = number;
    open_ = true;
    partStored_ = 0;
    return Step::Go;
}

BlockLoop::Step BlockLoop::ClosePart() {
    open_ = false;
    const std::uint64_t length = partStored_;
    if (const int error = sink_.Close()) {
        // Retry makes no second Close here: the part counts as ended and the watchers are told.
        if (policy_.CloseFailed(part_, error) != TransferPolicy::Decision::Retry)
            return Step::GaveUp;
    }
    for (Watcher* w : watchers_)
        w->PartEnded(part_, length);
    return Step::Go;
}

BlockLoop::Step BlockLoop::ReadInto(std::size_t count, std::size_t& got) {
    for (;;) {
        const IoResult read = source_.Read(buffer_, count);
        if (read.error == 0) {
            got = read.bytes;
            return Step::Go;
        }
        if (policy_.ReadFailed(read.error) != TransferPolicy::Decision::Retry) return Step::GaveUp;
    }
}

BlockLoop::Step BlockLoop::Store(std::size_t at, std::size_t count) {
    // Bytes of this chunk in the sink; told is how many of them the watchers have had. Telling
    // waits for the policy's answer, since a discarded part's bytes must not enter a checksum.
    std::size_t stored = 0;
    std::size_t told = 0;
    // A part opened within this chunk holds only bytes of it, none told yet: PartAgain may
    // write them all again.
    bool opened = false;
    const auto tell = [&] {
        Tell(at + told, stored - told);
        told = stored;
    };
    while (stored < count) {
        const IoResult written = sink_.Write(buffer_ + at + stored, count - stored);
        stored += written.bytes;
        partStored_ += written.bytes;
        if (stored == count) break;
        switch (policy_.WriteFailed(part_, written.error)) {
        case TransferPolicy::Decision::Retry:
            break;
        case TransferPolicy::Decision::End:
            tell();
            return Step::GaveUp;
        // With 60 of 100 bytes in part 3, those 60 are told under 3 before part_ moves on, and the
        // other 40 go under 4.
        case TransferPolicy::Decision::NextPart:
            // The part ends here, as long as it came out; the rest starts the next one.
            tell();
            if (const Step step = ClosePart(); step != Step::Go) return step;
            if (const Step step = OpenPart(part_ + 1); step != Step::Go) return step;
            opened = true;
            break;
        case TransferPolicy::Decision::PartAgain:
            // A part begun before this chunk holds bytes already told, so it cannot be written
            // again from here.
            if (!opened || !sink_.Discard()) {
                tell();
                return Step::GaveUp;
            }
            open_ = false;
            // Taken off before OpenPart zeroes partStored_: with 60 bytes in part 3 and 25 in part
            // 4, stored falls from 85 to 60, which equals told.
            stored -= static_cast<std::size_t>(partStored_);
            if (const Step step = OpenPart(part_); step != Step::Go) return step;
            break;
        }
    }
    tell();
    return Step::Go;
}

BlockLoop::Step BlockLoop::CopyChunk(std::size_t count, std::size_t& stored) {
    stored = 0;
    if (sink_.KernelFd() != platform::FileHandle::Invalid()) {
        // A failed kernel copy sends the rest the buffered way, which tells a failed read from a
        // failed write and asks about the right one.
        const Source::Copied copied = source_.CopyTo(sink_.KernelFd(), count);
        stored = copied.bytes;
        partStored_ += copied.bytes;
        if (copied.ended) return Step::Ended;
        if (stored == count) return Step::Go;
    }
    // What the kernel left over, through the buffer a block at a time.
    while (stored < count) {
        const std::size_t want = std::min(count - stored, room_);
        std::size_t got = 0;
        if (const Step step = ReadInto(want, got); step != Step::Go) return step;
        if (got > 0) {
            if (const Step step = Store(0, got); step != Step::Go) return step;
        }
        stored += got;
        if (got < want) return Step::Ended;
    }
    return Step::Go;
}

void BlockLoop::Tell(std::size_t at, std::size_t count) {
    TellBytes(buffer_ + at, count);
}

void BlockLoop::TellBytes(const unsigned char* bytes, std::size_t count) {
    if (!wantsBytes_ || count == 0) return;
    for (Watcher* w : watchers_)
        if (w->WantsBytes()) w->Bytes(bytes, count, part_);
}

} // namespace ravelin
