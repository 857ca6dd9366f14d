// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/checksum/fragment_sum_list.h"
#include "core/platform/file_handle.h"

#include <cstdint>
#include <string>

namespace ravelin {

// The checksum file: "TALLIES", two zero bytes, then xorWord and diffSum of every fragment,
// then the file's own length; all numbers 32-bit little-endian, 13 + 8·n bytes in all.

// How a read or write of the checksum file went. The values index the texts below, which
// the jobs show; OutOfMemory is for a job that ran out of memory anywhere.
enum class ChecksumFileResult : int {
    Done = 0,
    NotOpened = 1,
    WriteFailed = 2,
    ReadFailed = 3,
    WrongFormat = 4,
    OutOfMemory = 5,
};

// The text the user is shown for a result.
const char* ChecksumFileErrorText(ChecksumFileResult result);

// Done; NotOpened when it was not created (it must not exist yet; an existing file is left
// untouched); WriteFailed when a write failed and the partial file was removed.
ChecksumFileResult WriteControlSumFile(const FragmentSumList& list, const std::string& path);
// The same with `name` in the folder held as `folder`.
ChecksumFileResult WriteControlSumFileAt(const FragmentSumList& list, platform::NativeHandle folder,
                                         const std::string& name);

// Done, the list holds the pairs; NotOpened (also for whatever is not a regular file);
// ReadFailed when a pair failed to read; WrongFormat, also for a file that would hold more
// than `mostPairs` pairs, which is refused before any pair is read. On any result but Done
// the list is empty.
ChecksumFileResult ReadControlSumFile(FragmentSumList& list, const std::string& path,
                                      std::uint64_t mostPairs = UINT64_MAX);
// The same for `name` in the folder held as `folder`.
ChecksumFileResult ReadControlSumFileAt(FragmentSumList& list, platform::NativeHandle folder,
                                        const std::string& name,
                                        std::uint64_t mostPairs = UINT64_MAX);

// The most pairs a checksum file may hold for a set of this many fragments: a few more than
// found are still read, so that the verdict can say that the counts differ; a count far
// beyond them only means a broken or planted file, which must not fill the memory.
inline constexpr std::uint64_t FewMorePairs = 65'536;
std::uint64_t MostStoredPairs(std::uint64_t fragmentsFound);

} // namespace ravelin
