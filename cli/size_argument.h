// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace ravelin::cli {

// The largest fragment a FAT32 file system holds, in KiB: 4 GiB - 1 KiB, the last whole KiB
// below its limit of 4 GiB - 1 byte.
inline constexpr std::uint64_t Fat32SizeKiB = (4ull << 20) - 1;
// The sizes of discs less the room their file systems take: a CD of 700 MiB, a single-layer DVD
// of 4480 MiB and a single-layer Blu-ray of 23040 MiB, each as burning programs offer them.
inline constexpr std::uint64_t CdSizeKiB = 700ull << 10;
inline constexpr std::uint64_t DvdSizeKiB = 4480ull << 10;
inline constexpr std::uint64_t BdSizeKiB = 23040ull << 10;
// The largest fragment size the jobs take, in KiB: what 32 bits count.
inline constexpr std::uint64_t MaxSizeKiB = 0xFFFFFFFFull;

struct SizeArgument {
    bool ok = false;
    bool floppy = false;   // "floppy": removable-disk mode
    std::uint64_t kib = 0; // the fragment size when ok and not floppy
    std::string error;     // when not ok: why, for a usage error's one line
    std::string note;      // when ok: what was made of the size, for a line on standard error
};

// A SIZE of the command form, as coreutils split -b reads one: a whole number of bytes with
// an optional unit, K M G T (powers of 1024, also KiB MiB GiB TiB) or KB MB GB TB (powers of
// 1000), letter case ignored; or the names fat32, cd, dvd, bd and floppy. Refused: no number, a
// fraction, a sign, an unknown unit, less than 1 KiB and more than MaxSizeKiB. Fragments are
// counted in KiB, and so are their checksums: a size that is not a whole number of KiB (25MB,
// a limit copied from an upload form) is rounded down to one, so that no fragment is larger
// than the limit typed, and the note says so.
SizeArgument ParseSizeArgument(const std::string& text);

// --number: the smallest whole number of KiB per fragment that cuts `length` bytes into at most
// `count` fragments, the last one shorter; 0 for an empty file.
std::uint64_t EqualPartKiB(std::uint64_t length, std::uint64_t count);

} // namespace ravelin::cli
