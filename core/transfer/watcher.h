// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace ravelin {

// Sees what the block loop moves, without taking part in moving it: a checksum, a hash
// stream, the progress display; later a resume record or recovery data.
class Watcher {
  public:
    virtual ~Watcher() = default;

    // True when the watcher must see the bytes themselves: the loop then reads every block
    // into the job's buffer instead of letting the kernel copy it.
    virtual bool WantsBytes() const { return false; }
    // Bytes stored in output part `part`, in order; called only when WantsBytes.
    virtual void Bytes(const unsigned char* /*bytes*/, std::size_t /*count*/,
                       std::uint64_t /*part*/) {}
    // Before every chunk is stored, its part open: `moved` bytes stored before it, in part
    // `part`.
    virtual void Storing(std::uint64_t /*moved*/, std::uint64_t /*part*/) {}
    // After every chunk stored: `moved` bytes in all, part `part` open.
    virtual void Moved(std::uint64_t /*moved*/, std::uint64_t /*part*/) {}
    // Output part `part` is complete and closed, `length` bytes long.
    virtual void PartEnded(std::uint64_t /*part*/, std::uint64_t /*length*/) {}
    // Part `part` of a source in parts has been read to its end, `length` bytes long.
    virtual void SourcePartEnded(std::uint64_t /*part*/, std::uint64_t /*length*/) {}
};

} // namespace ravelin
