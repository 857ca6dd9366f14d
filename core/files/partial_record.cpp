// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/partial_record.h"

#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/output_open.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelin {

std::string PartialRecord::NameFor(const std::string& base) {
    return base + ".partial";
}

namespace {
constexpr const char* Title = "Ravelin: an unfinished split of ";
constexpr const char* MergeTitle = "Ravelin: an unfinished merge into ";
// Records hold a line per fragment; anything far larger was not written by a split.
constexpr std::uint64_t LargestRecord = 1ull << 30;
} // namespace

int PartialRecord::Write(int folder, const std::string& base, bool durable, UniqueFd* keep) const {
    const std::string name = NameFor(base);
    // Never written through a link someone put at the name.
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        ::unlinkat(folder, name.c_str(), 0) != 0)
        return errno;
    UniqueFd file = MakeNewFile(folder, name);
    if (!file.valid()) return errno;
    std::string text = (merge ? MergeTitle : Title) + base + "\nsource size " +
                       std::to_string(sourceSize) + "\nfragment size " +
                       std::to_string(fragmentSize) + "\nwidth " + std::to_string(width) + "\n";
    for (const std::string& line : lines)
        text += line + "\n";
    if (const IoResult written = WriteAll(file.get(), text.data(), text.size()); written.error)
        return written.error;
    // Readable by others, as the umask has it, only once its head is in.
    GiveWrittenFileMode(file.get(), DefaultFileMode());
    if (durable) {
        if (const int error = FlushToDisk(file.get())) return error;
        // The held folder may be an O_PATH descriptor, which cannot be flushed.
        const UniqueFd entries(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!entries.valid() || ::fsync(entries.get()) != 0) return errno;
    }
    if (keep) {
        *keep = std::move(file);
        return 0;
    }
    return file.Close();
}

int PartialRecord::Append(int fd, const std::string& line) {
    const std::string text = line + "\n";
    return WriteAll(fd, text.data(), text.size()).error;
}

bool PartialRecord::Read(int folder, const std::string& base, PartialRecord& record, bool merge) {
    record = PartialRecord{};
    record.merge = merge;
    const UniqueFd file(
        ::openat(folder, NameFor(base).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::uint64_t>(info.st_size) > LargestRecord)
        return false;
    std::string text(static_cast<std::size_t>(info.st_size), '\0');
    text.resize(ReadFullAt(file.get(), text.data(), text.size(), 0).bytes);
    std::vector<std::string> all;
    for (std::size_t at = 0;;) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) break; // a line cut short, or none
        all.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    const auto number = [&](std::size_t i, const std::string& label, std::uint64_t& out) {
        if (all.size() <= i || all[i].compare(0, label.size(), label) != 0) return false;
        const std::string digits = all[i].substr(label.size());
        if (digits.empty() || digits.size() > 19 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        out = std::stoull(digits);
        return true;
    };
    std::uint64_t width = 0;
    if (all.empty() || all[0] != (merge ? MergeTitle : Title) + base ||
        !number(1, "source size ", record.sourceSize) ||
        !number(2, "fragment size ", record.fragmentSize) || !number(3, "width ", width) ||
        width > 20)
        return false;
    record.width = static_cast<int>(width);
    record.lines.assign(all.begin() + 4, all.end());
    return true;
}

int PartialRecord::Remove(int folder, const std::string& base) {
    if (::unlinkat(folder, NameFor(base).c_str(), 0) == 0 || errno == ENOENT) return 0;
    return errno;
}

bool PartialRecord::Exists(int folder, const std::string& base) {
    struct stat info {};
    if (::fstatat(folder, NameFor(base).c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    const UniqueFd file(
        ::openat(folder, NameFor(base).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    const std::string title = std::string(MergeTitle) + base + "\n";
    std::string head(title.size(), '\0');
    if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return true;
    head.resize(ReadFullAt(file.get(), head.data(), head.size(), 0).bytes);
    return head != title;
}

} // namespace ravelin
