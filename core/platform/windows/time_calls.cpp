// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/platform/time_calls.h"

#include "core/platform/windows/wide_names.h"

#include <cerrno>
#include <cstdint>
#include <windows.h>

namespace ravelin::platform {

namespace {

// Seconds from 1601-01-01, where a FILETIME counts from, to 1970-01-01.
constexpr std::int64_t FileTimeEpochGap = 11644473600;
constexpr std::int64_t TicksPerSecond = 10000000; // a FILETIME counts 100 ns

} // namespace

bool UtcOf(std::time_t seconds, std::tm& utc) {
    return ::gmtime_s(&utc, &seconds) == 0;
}

std::time_t SecondsOfUtc(std::tm& utc) {
    return ::_mkgmtime(&utc);
}

int SetModifiedTime(NativeHandle file, const struct timespec& modified) {
    const std::int64_t seconds = static_cast<std::int64_t>(modified.tv_sec) + FileTimeEpochGap;
    if (seconds < 0 || seconds > INT64_MAX / TicksPerSecond - 1) return EINVAL;
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(seconds * TicksPerSecond + modified.tv_nsec / 100);
    FILETIME time{};
    time.dwLowDateTime = static_cast<DWORD>(ticks & 0xffffffffu);
    time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    // A null time leaves that one as it is.
    if (::SetFileTime(static_cast<HANDLE>(file), nullptr, nullptr, &time)) return 0;
    return ErrnoOfWin32(::GetLastError());
}

} // namespace ravelin::platform
