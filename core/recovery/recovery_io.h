// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_io.h"
#include "core/recovery/recovery_files.h"

#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <utility>
#include <vector>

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

// The files a recovery writer has made so far. Recovery files half written are worse than
// none, since par2 reads them as damage: a failure removes every one of them.
class MadeRecoveryFiles {
  public:
    explicit MadeRecoveryFiles(int folder) : folder_(folder) {}
    void Add(std::string name) { names_.push_back(std::move(name)); }
    // What a writer that failed with `error` (EIO where the call gave none) on `file` comes to.
    RecoveryResult Failed(int error, const std::string& file) {
        for (const std::string& name : names_)
            ::unlinkat(folder_, name.c_str(), 0);
        names_.clear();
        return {error ? error : EIO, file, {}};
    }

  private:
    int folder_;
    std::vector<std::string> names_;
};

} // namespace ravelin
