// SPDX-License-Identifier: GPL-3.0-or-later
// Reads and writes on a held handle through ReadFile and WriteFile: a file's own position is
// the handle's, as on POSIX, and an OVERLAPPED offset reads at a place without moving it.
#include "core/platform/byte_io.h"
#include "core/platform/windows/wide_names.h"

#include <algorithm>
#include <cerrno>
#include <windows.h>

namespace ravelin::platform {

namespace {

// ReadFile and WriteFile take a DWORD count: larger requests go in pieces of 1 GiB.
DWORD Piece(std::size_t left) {
    return static_cast<DWORD>(std::min<std::size_t>(left, 1u << 30));
}

} // namespace

int Write(NativeHandle file, const void* buffer, std::size_t count, std::size_t& done) {
    done = 0;
    while (done < count) {
        DWORD put = 0;
        if (!WriteFile(file, static_cast<const char*>(buffer) + done, Piece(count - done), &put,
                       nullptr))
            return ErrnoOfWin32(GetLastError());
        if (put == 0) return ENOSPC;
        done += put;
    }
    return 0;
}

int WriteGathered(NativeHandle file, const IoSpan* spans, std::size_t count, std::size_t& done) {
    // Windows gathers only page-aligned, unbuffered writes: the spans go one after the other.
    done = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t put = 0;
        const int error = Write(file, spans[i].bytes, spans[i].length, put);
        done += put;
        if (error != 0) return error;
    }
    return 0;
}

int ReadFullAt(NativeHandle file, void* buffer, std::size_t count, std::uint64_t offset,
               std::size_t& done) {
    done = 0;
    while (done < count) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset + done);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        DWORD got = 0;
        if (!ReadFile(file, static_cast<char*>(buffer) + done, Piece(count - done), &got, &at)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF) break;
            done = 0;
            return ErrnoOfWin32(error);
        }
        if (got == 0) break;
        done += got;
    }
    return 0;
}

int ReadStream(NativeHandle stream, void* buffer, std::size_t count, std::size_t& done) {
    done = 0;
    while (done < count) {
        DWORD got = 0;
        if (!ReadFile(stream, static_cast<char*>(buffer) + done, Piece(count - done), &got,
                      nullptr)) {
            const DWORD error = GetLastError();
            // A pipe whose writer has gone is the end of the stream, not a failure.
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) break;
            return ErrnoOfWin32(error);
        }
        if (got == 0) break;
        done += got;
    }
    return 0;
}

StreamKind KindOfStream(NativeHandle stream) {
    switch (GetFileType(stream)) {
    case FILE_TYPE_DISK:
        return StreamKind::Regular;
    case FILE_TYPE_PIPE:
        return StreamKind::Pipe;
    default:
        return StreamKind::Other;
    }
}

void WidenPipe(NativeHandle) {
    // A pipe's buffer is fixed by whoever made it: nothing to do here.
}

int LengthOf(NativeHandle file, std::uint64_t& length) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) return ErrnoOfWin32(GetLastError());
    length = static_cast<std::uint64_t>(size.QuadPart);
    return 0;
}

int PositionOf(NativeHandle file, std::uint64_t& position) {
    LARGE_INTEGER none{};
    LARGE_INTEGER at{};
    if (!SetFilePointerEx(file, none, &at, FILE_CURRENT)) return ErrnoOfWin32(GetLastError());
    position = static_cast<std::uint64_t>(at.QuadPart);
    return 0;
}

int CutTo(NativeHandle file, std::uint64_t length) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN) || !SetEndOfFile(file))
        return ErrnoOfWin32(GetLastError());
    return 0;
}

} // namespace ravelin::platform
