// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/transfer/block_loop.h"

#include <algorithm>

namespace ravelin {

LoopResult BlockLoop::Run(const LoopSettings& settings) {
    wantsBytes_ = std::any_of(watchers_.begin(), watchers_.end(),
                              [](const Watcher* w) { return w->WantsBytes(); });
    const std::size_t bufferBlock = std::min(settings.bufferBlock, room_);
    moved_ = 0;
    LoopResult result;
    const auto finish = [&](Step step) {
        result.end = step == Step::Stopped ? LoopResult::End::Stopped : LoopResult::End::GaveUp;
        result.moved = moved_;
        return result;
    };
    std::uint64_t part = 0;
    std::uint64_t left = 0; // room left in the open part
    bool open = false;
    for (bool ended = false; !ended;) {
        if (!policy_.Continue()) return finish(Step::Stopped);
        // The block: left in the source for the kernel, or read into the buffer.
        const bool inBuffer = wantsBytes_ || !source_.CanCopy();
        std::size_t length = 0;
        if (inBuffer) {
            if (const Step step = ReadInto(0, bufferBlock, length); step != Step::Go)
                return finish(step);
            ended = length < bufferBlock;
        } else {
            length = source_.Plan(settings.kernelBlock);
            ended = length < settings.kernelBlock;
        }
        if (length == 0) break;
        for (std::size_t position = 0; position < length;) {
            if (!open || left == 0) {
                if (open) {
                    if (const Step step = ClosePart(part, settings.partLength); step != Step::Go)
                        return finish(step);
                }
                if (const Step step = OpenPart(++part); step != Step::Go) return finish(step);
                open = true;
                result.parts = part;
                left = settings.partLength;
            }
            const std::size_t chunk =
                static_cast<std::size_t>(std::min<std::uint64_t>(length - position, left));
            std::size_t stored = chunk;
            const Step step =
                inBuffer ? Store(position, chunk, part) : CopyChunk(chunk, part, stored);
            if (step != Step::Go && step != Step::Ended) return finish(step);
            left -= stored;
            position += stored;
            moved_ += stored;
            for (Watcher* w : watchers_)
                w->Moved(moved_, part);
            if (!policy_.Continue()) return finish(Step::Stopped);
            if (step == Step::Ended) {
                ended = true;
                break;
            }
        }
    }
    if (open) {
        const std::uint64_t last =
            settings.partLength == LoopSettings::NoCut ? moved_ : settings.partLength - left;
        if (const Step step = ClosePart(part, last); step != Step::Go) return finish(step);
    }
    result.end = LoopResult::End::Done;
    result.moved = moved_;
    return result;
}

BlockLoop::Step BlockLoop::OpenPart(std::uint64_t number) {
    bool replace = false;
    for (;;) {
        const OpenFailure failure = sink_.Open(number, replace);
        if (!failure) return Step::Go;
        if (policy_.OpenFailed(number, failure, replace) == TransferPolicy::Decision::End)
            return Step::GaveUp;
    }
}

BlockLoop::Step BlockLoop::ClosePart(std::uint64_t number, std::uint64_t length) {
    if (const int error = sink_.Close()) {
        if (policy_.CloseFailed(number, error) == TransferPolicy::Decision::End)
            return Step::GaveUp;
    }
    for (Watcher* w : watchers_)
        w->PartEnded(number, length);
    return Step::Go;
}

BlockLoop::Step BlockLoop::ReadInto(std::size_t at, std::size_t count, std::size_t& got) {
    for (;;) {
        const IoResult read = source_.Read(buffer_ + at, count);
        if (read.error == 0) {
            got = read.bytes;
            return Step::Go;
        }
        if (policy_.ReadFailed(read.error) == TransferPolicy::Decision::End) return Step::GaveUp;
    }
}

BlockLoop::Step BlockLoop::Store(std::size_t at, std::size_t count, std::uint64_t part) {
    std::size_t stored = 0;
    for (;;) {
        const IoResult written = sink_.Write(buffer_ + at + stored, count - stored);
        stored += written.bytes;
        if (stored == count) break;
        if (policy_.WriteFailed(part, written.error) == TransferPolicy::Decision::End)
            return Step::GaveUp;
    }
    Tell(at, count, part);
    return Step::Go;
}

BlockLoop::Step BlockLoop::CopyChunk(std::size_t count, std::uint64_t part, std::size_t& stored) {
    stored = 0;
    if (sink_.KernelFd() >= 0) {
        // A failed kernel copy sends the rest the buffered way, which tells a failed read from a
        // failed write and asks about the right one.
        stored = source_.CopyTo(sink_.KernelFd(), count).bytes;
        if (stored == count) return Step::Go;
    }
    // What the kernel left over, through the buffer a block at a time.
    while (stored < count) {
        const std::size_t want = std::min(count - stored, room_);
        std::size_t got = 0;
        if (const Step step = ReadInto(0, want, got); step != Step::Go) return step;
        if (got > 0) {
            if (const Step step = Store(0, got, part); step != Step::Go) return step;
        }
        stored += got;
        if (got < want) return Step::Ended;
    }
    return Step::Go;
}

void BlockLoop::Tell(std::size_t at, std::size_t count, std::uint64_t part) {
    if (!wantsBytes_) return;
    for (Watcher* w : watchers_)
        if (w->WantsBytes()) w->Bytes(buffer_ + at, count, part);
}

} // namespace ravelin
