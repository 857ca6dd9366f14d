// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_handle.h"

#include <cstddef>
#include <cstdint>

namespace ravelin::platform {

// Copies up to `count` bytes from `in` at `offset` to `out` at its own position inside the
// system: the bytes of a read and a write, without the trip through the job's buffer. `done`
// is what was stored; 0 with fewer than `count` is the end of the input, an error a failure.
// A call that comes short at or past `end` of the input is taken as its end, with no further
// call that would copy nothing. Where the system has no such copy: ENOSYS, and the caller's
// reads and writes do it.
int KernelCopy(NativeHandle in, std::uint64_t offset, NativeHandle out, std::size_t count,
               std::uint64_t end, std::size_t& done);
// True when a failed KernelCopy only means that this system or file system will not do it, so
// that reads and writes are to be used instead for the rest of the job.
bool KernelCopyRefused(int error);

// Sets aside room for the `length` bytes from `offset` of a file written front to back,
// leaving its length as it is: its blocks are then found mapped already as they are written.
// Where the file system cannot (or has no room), nothing is set aside and the writes go on
// as they would have. What the file does not fill stays taken until ReleaseUnfilledRoom.
void SetAsideRoom(NativeHandle file, std::uint64_t offset, std::uint64_t length);
void ReleaseUnfilledRoom(NativeHandle file);

} // namespace ravelin::platform
