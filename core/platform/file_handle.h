// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace ravelin::platform {

// The system's own name for an open file or folder: a descriptor on POSIX, a HANDLE on
// Windows (kept as void* so that this header needs no <windows.h>).
#if defined(_WIN32)
using NativeHandle = void*;
#else
using NativeHandle = int;
#endif

// Owns one open file or folder and closes it on every way out.
class FileHandle {
  public:
    FileHandle() = default;
    explicit FileHandle(NativeHandle handle) : handle_(handle) {}
    FileHandle(FileHandle&& other) noexcept : handle_(other.Release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { Close(); }

    NativeHandle Native() const { return handle_; }
    bool Valid() const;
    NativeHandle Release();
    // Closes it and says how that went: 0, or the error (as an errno value) the close gave,
    // which is where a network file system reports a write that failed.
    int Close();

    // The older spellings the core's callers use, kept as plain forwards.
    NativeHandle get() const { return Native(); }
    bool valid() const { return Valid(); }
    NativeHandle release() { return Release(); }
    void reset(NativeHandle handle = Invalid()) { *this = FileHandle(handle); }

    // The value no open file has.
    static NativeHandle Invalid();

  private:
    NativeHandle handle_ = Invalid();
};

} // namespace ravelin::platform
