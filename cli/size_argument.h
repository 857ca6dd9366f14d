// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace ravelin::cli {

// The largest fragment a FAT32 file system holds, in KiB: 4 GiB - 1 KiB, the last whole KiB
// below its limit of 4 GiB - 1 byte.
inline constexpr std::uint64_t Fat32SizeKiB = (4ull << 20) - 1;
// The largest fragment size the jobs take, in KiB: what 32 bits count.
inline constexpr std::uint64_t MaxSizeKiB = 0xFFFFFFFFull;

struct SizeArgument {
    bool ok = false;
    bool floppy = false;   // "floppy": removable-disk mode
    std::uint64_t kib = 0; // the fragment size when ok and not floppy
    std::string error;     // when not ok: why, for a usage error's one line
};

// A SIZE of the command form, as coreutils split -b reads one: a whole number of bytes with
// an optional unit, K M G T (powers of 1024, also KiB MiB GiB TiB) or KB MB GB TB (powers of
// 1000), letter case ignored; or the names fat32 and floppy. Refused: no number, a fraction, a
// sign, an unknown unit, less than 1 KiB, more than MaxSizeKiB, and a size that is not a
// whole number of KiB (fragments are counted in KiB, and so are their checksums).
SizeArgument ParseSizeArgument(const std::string& text);

// --number: the smallest whole number of KiB per fragment that cuts `length` bytes into at most
// `count` fragments, the last one shorter; 0 for an empty file.
std::uint64_t EqualPartKiB(std::uint64_t length, std::uint64_t count);

} // namespace ravelin::cli
