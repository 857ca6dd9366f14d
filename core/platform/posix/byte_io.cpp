// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/byte_io.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace ravelin::platform {

// Moves bytes between memory and descriptors in loops that go on after short transfers and EINTR,
// and asks or sets a few facts about those descriptors. Calls that can fail return 0 or an errno
// value, and the transfers report their progress through `done`. ReadFullAt leaves the file offset
// alone, while Write, WriteGathered, ReadStream and CutTo move it. WriteGathered has SpansAsIovecs
// rebuild its list after each partial write.
static_assert(MostSpans <= IOV_MAX, "a gathered write of MostSpans must fit in one writev");

int Write(NativeHandle file, const void* buffer, std::size_t count, std::size_t& done) {
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    done = 0;
    while (done < count) {
        const ssize_t n = ::write(file, bytes + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // Nothing stored and no error would make the loop spin, so it is told as a full device.
        if (n == 0) return ENOSPC;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

namespace {

// Up to MostSpans of the spans as iovecs, the first of them from its byte `into` on.
std::size_t SpansAsIovecs(const IoSpan* spans, std::size_t count, std::size_t into, iovec* out) {
    const std::size_t n = std::min(count, MostSpans);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = {const_cast<unsigned char*>(spans[i].bytes), spans[i].length};
    out[0].iov_base = static_cast<unsigned char*>(out[0].iov_base) + into;
    out[0].iov_len -= into;
    return n;
}

} // namespace

int WriteGathered(NativeHandle file, const IoSpan* spans, std::size_t count, std::size_t& done) {
    done = 0;
    std::size_t first = 0; // the first span not wholly stored
    std::size_t into = 0;  // bytes of it stored
    iovec rest[MostSpans];
    while (first < count) {
        // Steps over empty spans and finished ones, so the first iovec below always has bytes to
        // write and a result of 0 means no progress.
        if (spans[first].length == into) {
            ++first;
            into = 0;
            continue;
        }
        const std::size_t n = SpansAsIovecs(spans + first, count - first, into, rest);
        ssize_t written = ::writev(file, rest, static_cast<int>(n));
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (written == 0) return ENOSPC;
        done += static_cast<std::size_t>(written);
        // Spends the written count on the entries in order. With lengths 3, 0 and 5 and 4 bytes
        // written, the first takes 3, the empty one is passed, and the third is left with `into`
        // at 1.
        for (std::size_t i = 0; written > 0; ++i) {
            const std::size_t left = rest[i].iov_len;
            if (static_cast<std::size_t>(written) < left) {
                into += static_cast<std::size_t>(written);
                break;
            }
            written -= static_cast<ssize_t>(left);
            ++first;
            into = 0;
        }
    }
    return 0;
}

int ReadFullAt(NativeHandle file, void* buffer, std::size_t count, std::uint64_t offset,
               std::size_t& done) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    done = 0;
    while (done < count) {
        const ssize_t n =
            ::pread(file, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            // After an error the count is reset, so bytes already read are not offered as a
            // result; ReadStream keeps its count instead.
            done = 0;
            return errno;
        }
        // End of file is no error: the caller sees it as 0 returned with `done` below `count`.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int ReadStream(NativeHandle stream, void* buffer, std::size_t count, std::size_t& done) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    done = 0;
    while (done < count) {
        const ssize_t n = ::read(stream, bytes + done, count - done);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

StreamKind KindOfStream(NativeHandle stream) {
    struct stat info {};
    if (::fstat(stream, &info) != 0) return StreamKind::Other;
    return S_ISREG(info.st_mode)    ? StreamKind::Regular
           : S_ISFIFO(info.st_mode) ? StreamKind::Pipe
                                    : StreamKind::Other;
}

void WidenPipe(NativeHandle stream) {
    // Asks for 1048576 bytes of pipe buffer. The result is ignored, as a refusal leaves the pipe
    // working at its old size.
    if (KindOfStream(stream) == StreamKind::Pipe) ::fcntl(stream, F_SETPIPE_SZ, 1 << 20);
}

int LengthOf(NativeHandle file, std::uint64_t& length) {
    struct stat info {};
    if (::fstat(file, &info) != 0) return errno;
    length = static_cast<std::uint64_t>(info.st_size);
    return 0;
}

int PositionOf(NativeHandle file, std::uint64_t& position) {
    const off_t at = ::lseek(file, 0, SEEK_CUR);
    if (at < 0) return errno;
    position = static_cast<std::uint64_t>(at);
    return 0;
}

int CutTo(NativeHandle file, std::uint64_t length) {
    // ftruncate does not move the offset. Cutting 100 bytes to 40 with the offset still at 100
    // would make the next write leave a gap from 40 to 99, hence the seek.
    if (::ftruncate(file, static_cast<off_t>(length)) != 0 ||
        ::lseek(file, static_cast<off_t>(length), SEEK_SET) < 0)
        return errno;
    return 0;
}

} // namespace ravelin::platform
