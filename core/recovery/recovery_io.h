// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/output_open.h"
#include "core/platform/file_calls.h"
#include "core/recovery/recovery_files.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ravelin {

// The recovery code's reads and writes at an offset, in the form its loops use: 0 or the error
// number, and for a read the bytes got (fewer than asked only at the file's end).
inline int PreadAll(platform::NativeHandle fd, unsigned char* buffer, std::size_t count,
                    std::uint64_t offset, std::size_t& got) {
    const IoResult read = ReadFullAt(fd, buffer, count, offset);
    got = read.bytes;
    return read.error;
}

inline int PwriteAll(platform::NativeHandle fd, const unsigned char* buffer, std::size_t count,
                     std::uint64_t offset) {
    return WriteAllAt(fd, buffer, count, offset).error;
}

// A recovery file of this set, made new in place of whatever file or link stood at `name`
// (an older set's, or a link another user planted): private while it is written. Invalid with
// `error` set on failure.
inline UniqueFd NewRecoveryFile(platform::NativeHandle folder, const std::string& name,
                                int& error) {
    OpenedOutput opened = OpenEmptyOutput(folder, name, true);
    if (opened.failure.kind == OpenFailure::Kind::HasData)
        error = EEXIST;
    else if (opened.failure)
        error = opened.failure.error ? opened.failure.error : EIO;
    return std::move(opened.file);
}

// Once its bytes are in, a recovery file is readable as a fragment is: 0644 under the umask.
inline void GiveRecoveryFileMode(platform::NativeHandle fd) {
    GiveWrittenFileMode(fd, 0644 & DefaultFileMode());
}

// The files a recovery writer has made so far. Recovery files half written are worse than
// none, since par2 reads them as damage: a failure removes every one of them.
class MadeRecoveryFiles {
  public:
    explicit MadeRecoveryFiles(platform::NativeHandle folder) : folder_(folder) {}
    void Add(std::string name) { names_.push_back(std::move(name)); }
    // What a writer that failed with `error` (EIO where the call gave none) on `file` comes to.
    RecoveryResult Failed(int error, const std::string& file) {
        for (const std::string& name : names_)
            platform::RemoveAt(folder_, name);
        names_.clear();
        return {error ? error : EIO, file, {}};
    }

  private:
    platform::NativeHandle folder_;
    std::vector<std::string> names_;
};

} // namespace ravelin
