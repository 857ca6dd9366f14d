// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/platform/file_handle.h"
#include "core/platform/io_span.h"

#include <cstddef>
#include <cstdint>

namespace ravelin::platform {

// The reads and writes of a job's bytes on a handle it already holds: a file it opened, or a
// standard stream it was given. Each gives 0 or an error as an errno value and the bytes it
// moved in `done`; an interrupted call is made again.

// Writes all `count` bytes at the file's own position, going on after a short write; `done`
// is what was stored before a failure. A call that stores nothing and reports nothing is a
// full device (ENOSPC).
int Write(NativeHandle file, const void* buffer, std::size_t count, std::size_t& done);
// Write for `count` spans one after the other, in as few calls as the system takes.
int WriteGathered(NativeHandle file, const IoSpan* spans, std::size_t count, std::size_t& done);

// Reads at `offset` until `count` bytes or the end of the file; a failure gives no bytes, so
// that trying again reads the same ones from the same place. Windows moves the handle's own
// position past what was read: a file appended to at its position is not read this way.
int ReadFullAt(NativeHandle file, void* buffer, std::size_t count, std::uint64_t offset,
               std::size_t& done);
// Reads at the handle's position until `count` bytes or the end of the stream (a pipe's
// writer closed its end). A failure after some bytes keeps them in `done`: a stream cannot
// give them a second time.
int ReadStream(NativeHandle stream, void* buffer, std::size_t count, std::size_t& done);

// What a handle given to the program leads to.
enum class StreamKind { Regular, Pipe, Other };
StreamKind KindOfStream(NativeHandle stream);
// Lets a pipe hold 1 MiB where the system allows it, so that its two ends wait on each other
// less often; anything else, or a system that will not, stays as it is.
void WidenPipe(NativeHandle stream);

// The file's length, and its own position (where the next Write goes).
int LengthOf(NativeHandle file, std::uint64_t& length);
int PositionOf(NativeHandle file, std::uint64_t& position);
// Cuts the file to `length` bytes and puts its position there.
int CutTo(NativeHandle file, std::uint64_t length);

} // namespace ravelin::platform
