// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_io.h"

#include <cstddef>
#include <cstdint>

namespace ravelin {

// The recovery code's reads and writes at an offset, in the form its loops use: 0 or the error
// number, and for a read the bytes got (fewer than asked only at the file's end).
inline int PreadAll(int fd, unsigned char* buffer, std::size_t count, std::uint64_t offset,
                    std::size_t& got) {
    const IoResult read = ReadFullAt(fd, buffer, count, offset);
    got = read.bytes;
    return read.error;
}

inline int PwriteAll(int fd, const unsigned char* buffer, std::size_t count, std::uint64_t offset) {
    return WriteAllAt(fd, buffer, count, offset).error;
}

} // namespace ravelin
