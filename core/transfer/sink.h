// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_io.h"
#include "core/files/output_open.h"
#include "core/platform/io_span.h"

#include <cstddef>
#include <cstdint>

namespace ravelin {

// Where a job's bytes go: fragments in a folder, a disk in the drive, a target file, later a
// pipe. Parts are numbered from 1; a sink with one output has part 1 only. A sink never asks
// the user anything: it hands back what happened and the job's policy decides.
class Sink {
  public:
    virtual ~Sink() = default;

    // Opens part `number` empty. With `replace` a file with data at its name is removed
    // first (a link goes, never what it points to); without it that file is left alone and
    // reported as HasData.
    virtual OpenFailure Open(std::uint64_t number, bool replace) = 0;
    // Stores `count` bytes at the open part's end, going on after a short write: the count
    // stored, fewer only with the error that stopped it.
    virtual IoResult Write(const unsigned char* bytes, std::size_t count) = 0;
    // Stores `count` spans at the open part's end one after the other, as Write would: the bytes
    // stored, fewer only with the error that stopped it. A sink with a file makes it one call.
    virtual IoResult WriteGathered(const platform::IoSpan* spans, std::size_t count) {
        IoResult result;
        for (std::size_t i = 0; i < count; ++i) {
            const IoResult one = Write(spans[i].bytes, spans[i].length);
            result.bytes += one.bytes;
            if (one.error != 0 || one.bytes < spans[i].length) {
                result.error = one.error;
                break;
            }
        }
        return result;
    }
    // The open part's handle for a kernel copy, or FileHandle::Invalid() where its bytes must be
    // written.
    virtual platform::NativeHandle KernelFd() const { return platform::FileHandle::Invalid(); }
    // The open part is complete: 0, or the error its flush or close met (where some file
    // systems tell of a write that failed).
    virtual int Close() = 0;
    // The open part is given up, to be opened again from its start (after PartAgain): its file
    // goes. False where the sink cannot take back what it stored.
    virtual bool Discard() { return false; }
};

} // namespace ravelin
