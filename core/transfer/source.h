// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_io.h"
#include "core/platform/io_span.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace ravelin {

// Where a job's bytes come from: a file to split, later a pipe, or the fragments of a set in
// turn. The block loop pulls from it; a source never asks the user anything, it hands back
// what happened and the job's policy decides.
class Source {
  public:
    virtual ~Source() = default;

    // The bytes it will give in all, when that is known before the first is read.
    virtual std::optional<std::uint64_t> Size() const = 0;

    // Fills `buffer` with up to `count` of the next bytes; fewer only where the source ends.
    // A failed read gives its error and counts nothing, so that trying again reads the same
    // bytes from the same place.
    virtual IoResult Read(unsigned char* buffer, std::size_t count) = 0;

    // Whether the next bytes may go to a descriptor inside the kernel, without the trip through
    // the job's buffer. Once the kernel has refused, a source stays refused for the job.
    virtual bool CanCopy() const { return false; }
    // How many bytes a kernel copy may be planned for now, at most `count`: 0 at the end.
    virtual std::size_t Plan(std::size_t /*count*/) { return 0; }
    // Copies up to `count` of the next bytes into `out` at its own position. `ended` when the
    // source knows that these were its last bytes (of the part, for a source in parts); other
    // short copies leave the rest to Read, which tells a failure from the end.
    struct Copied {
        std::size_t bytes = 0;
        bool ended = false;
    };
    virtual Copied CopyTo(platform::NativeHandle /*out*/, std::size_t /*count*/) { return {}; }

    // A source that holds whole parts in its own memory (small fragments read in a batch) lends
    // the present part's bytes from where it stands, and those of the held parts after it, up to
    // `most` spans, for one gathered write; 0 where the present part is not held. The loop moves
    // it on past each part it stores whole, and tells it of the bytes of one it stored in part.
    virtual std::size_t LendHeld(platform::IoSpan* spans, std::size_t most);
    virtual void Took(std::size_t /*count*/) {}

    // A source in parts (the fragments of a set) gives the bytes of one part at a time: Read
    // comes short, or CopyTo ends, at the end of each. The loop then moves it on to the next.
    // Part numbers count from 1; a source of one part has part 1 only. A source that says
    // part 0 has opened none yet: the loop opens its first before it reads.
    virtual std::uint64_t Part() const { return 1; }
    // False before the first part of a source in parts is opened (a resumed job's source may
    // start after part 1).
    virtual bool HasOpenPart() const { return Part() != 0; }
    enum class NextPart { Opened, NoMore, Failed };
    // Moves to the next part: Failed leaves the reason in `error` for the policy.
    virtual NextPart OpenNextPart(int& /*error*/) { return NextPart::NoMore; }
};

} // namespace ravelin
