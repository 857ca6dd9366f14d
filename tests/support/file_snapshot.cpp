// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/file_snapshot.h"

#include "tests/support/job_fixture.h"

#include <algorithm>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelin::test {

namespace fs = std::filesystem;

namespace {

// Shows a test which files a job touched. Snapshot walks a tree through the recursive Record into
// a map from relative name to Entry, and Changed compares two such maps, taken before and after.
// RewriteKeepingSizeAndTime plants a change that size and modification time do not give away, and
// throws when it cannot.
constexpr off_t LargestReadWhole = 64 << 20;

void Record(const fs::path& root, const fs::path& path, std::map<std::string, Entry>& entries) {
    for (const fs::directory_entry& child : fs::directory_iterator(path)) {
        struct stat info {};
        if (::lstat(child.path().c_str(), &info) != 0) continue;
        // A folder's size depends on the file system, so it is held at 0; a file added inside
        // shows under its own name.
        Entry e{
            info.st_mode, info.st_uid, S_ISDIR(info.st_mode) ? 0 : info.st_size, info.st_rdev, {}};
        // A huge file (a sparse one planted to exhaust memory) is told by its time of change.
        if (S_ISREG(info.st_mode))
            e.content = info.st_size <= LargestReadWhole
                            ? ReadFile(child.path())
                            : "changed at " + std::to_string(info.st_mtim.tv_sec) + "." +
                                  std::to_string(info.st_mtim.tv_nsec);
        if (S_ISLNK(info.st_mode)) e.content = fs::read_symlink(child.path()).string();
        entries[child.path().lexically_relative(root).string()] = e;
        // lstat does not call a link to a folder a directory, so a loop of links cannot make the
        // walk endless.
        if (S_ISDIR(info.st_mode)) Record(root, child.path(), entries);
    }
}

} // namespace

std::map<std::string, Entry> Snapshot(const fs::path& root) {
    std::map<std::string, Entry> entries;
    Record(root, root, entries);
    return entries;
}

std::vector<std::string> Changed(const std::map<std::string, Entry>& before,
                                 const std::map<std::string, Entry>& after) {
    std::vector<std::string> names;
    for (const auto& [name, entry] : after) {
        const auto was = before.find(name);
        if (was == before.end() || !(was->second == entry)) names.push_back(name);
    }
    // These names are missing from after, so the first loop cannot have listed them and no name
    // comes twice.
    for (const auto& [name, entry] : before)
        if (!after.count(name)) names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

void RewriteKeepingSizeAndTime(const std::filesystem::path& path) {
    struct stat before {};
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &before) != 0 || before.st_size == 0)
        throw std::runtime_error("cannot rewrite " + path.string());
    // No longer than the file, so that the size stays: a 10-byte file gets 10 bytes, a 10000-byte
    // one its first 4096.
    const std::string other(static_cast<std::size_t>(std::min<off_t>(before.st_size, 4096)), '#');
    const bool written =
        ::pwrite(fd, other.data(), other.size(), 0) == static_cast<ssize_t>(other.size());
    // Set after the write, which itself moves the modification time.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    const bool timed = ::futimens(fd, times) == 0;
    ::close(fd);
    if (!written || !timed) throw std::runtime_error("cannot rewrite " + path.string());
}

} // namespace ravelin::test
