// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/partial_record.h"

#include "core/files/file_io.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelin {

std::string PartialRecord::NameFor(const std::string& base) {
    return base + ".partial";
}

int PartialRecord::Write(int folder, const std::string& base, bool durable) const {
    const std::string name = NameFor(base);
    // Never written through a link someone put at the name.
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        ::unlinkat(folder, name.c_str(), 0) != 0)
        return errno;
    UniqueFd file(
        ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.valid()) return errno;
    const std::string text = "Ravelin: an unfinished split of " + base + "\nsource size " +
                             std::to_string(sourceSize) + "\nfragment size " +
                             std::to_string(fragmentSize) + "\nwidth " + std::to_string(width) +
                             "\n";
    if (const IoResult written = WriteAll(file.get(), text.data(), text.size()); written.error)
        return written.error;
    if (durable) {
        if (const int error = FlushToDisk(file.get())) return error;
        // The held folder may be an O_PATH descriptor, which cannot be flushed.
        const UniqueFd entries(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!entries.valid() || ::fsync(entries.get()) != 0) return errno;
    }
    return file.Close();
}

int PartialRecord::Remove(int folder, const std::string& base) {
    if (::unlinkat(folder, NameFor(base).c_str(), 0) == 0 || errno == ENOENT) return 0;
    return errno;
}

bool PartialRecord::Exists(int folder, const std::string& base) {
    struct stat info {};
    return ::fstatat(folder, NameFor(base).c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace ravelin
