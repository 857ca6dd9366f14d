// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/files/partial_record.h"

#include "core/files/set_file_names.h"

#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/output_open.h"

#include "core/platform/file_calls.h"

#include <cerrno>
#include <sys/stat.h>

namespace ravelin {

std::string PartialRecord::NameFor(const std::string& base) {
    return RecordFileName(base);
}

namespace {
constexpr const char* Title = "Ravelin: an unfinished split of ";
constexpr const char* MergeTitle = "Ravelin: an unfinished merge into ";
// The form of the lines after the title. A record without it, or of another form, is no
// record this program can take up: a job then goes on as though there were none.
constexpr const char* VersionLine = "record version 2";
// The header: title, version, source size, fragment size, width.
constexpr std::size_t HeaderLines = 5;
// No line of a record is longer: a set's name in hex (NAME_MAX bytes) and a fragment's sums.
constexpr std::size_t LongestLine = 2048;

// The record at `name` when it is a regular file, opened for reading; a link is never followed.
UniqueFd OpenRecord(platform::NativeHandle folder, const std::string& name) {
    UniqueFd file;
    struct stat info {};
    if (platform::OpenAt(folder, name, platform::OpenAs::ReadNoFollow, file) != 0 ||
        platform::StatOf(file.get(), info) != 0 || !S_ISREG(info.st_mode))
        return UniqueFd();
    return file;
}
} // namespace

int PartialRecord::Write(platform::NativeHandle folder, const std::string& base, bool durable,
                         UniqueFd* keep) const {
    const std::string name = NameFor(base);
    // Never written through a link someone put at the name.
    struct stat info {};
    if (platform::StatAt(folder, name, false, info) == 0)
        if (const int error = platform::RemoveAt(folder, name)) return error;
    UniqueFd file = MakeNewFile(folder, name);
    if (!file.valid()) return errno;
    std::string text = (merge ? MergeTitle : Title) + base + "\n" + VersionLine + "\nsource size " +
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
        // The held folder may be a lookup handle, which cannot be flushed.
        if (const int error = FlushFolderAt(folder)) return error;
    }
    if (keep) {
        *keep = std::move(file);
        return 0;
    }
    return file.Close();
}

int PartialRecord::Append(platform::NativeHandle fd, const std::string& line) {
    const std::string text = line + "\n";
    return WriteAll(fd, text.data(), text.size()).error;
}

bool PartialRecord::Read(platform::NativeHandle folder, const std::string& base,
                         PartialRecord& record, bool merge, std::uint64_t mostLines) {
    record = PartialRecord{};
    record.merge = merge;
    const UniqueFd file = OpenRecord(folder, NameFor(base));
    if (!file.valid()) return false;
    // Read a piece at a time, and given up as soon as it holds more lines than the job's own
    // record could, or a line longer than any of them: what a record costs is bounded by the
    // job it belongs to, never by the file's size.
    std::vector<std::string> header;
    std::string line;
    std::string piece(64u << 10, '\0');
    for (std::uint64_t at = 0;;) {
        const IoResult got = ReadFullAt(file.get(), piece.data(), piece.size(), at);
        if (got.error != 0) return false;
        if (got.bytes == 0)
            break; // a last line cut short (a crash while it was written) is left out
        at += got.bytes;
        for (std::size_t i = 0; i < got.bytes; ++i) {
            if (piece[i] != '\n') {
                if (line.size() == LongestLine) return false;
                line += piece[i];
                continue;
            }
            if (header.size() < HeaderLines) {
                header.push_back(std::move(line));
            } else {
                if (record.lines.size() >= mostLines) return false;
                record.lines.push_back(std::move(line));
            }
            line.clear();
        }
    }
    const auto number = [&](std::size_t i, const std::string& label, std::uint64_t& out) {
        if (header.size() <= i || header[i].compare(0, label.size(), label) != 0) return false;
        const std::string digits = header[i].substr(label.size());
        if (digits.empty() || digits.size() > 19 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        out = std::stoull(digits);
        return true;
    };
    std::uint64_t width = 0;
    if (header.size() < HeaderLines || header[0] != (merge ? MergeTitle : Title) + base ||
        header[1] != VersionLine || !number(2, "source size ", record.sourceSize) ||
        !number(3, "fragment size ", record.fragmentSize) || !number(4, "width ", width) ||
        width > 20) {
        record.lines.clear();
        return false;
    }
    record.width = static_cast<int>(width);
    return true;
}

bool PartialRecord::IsMergeRecord(platform::NativeHandle folder, const std::string& base) {
    const UniqueFd file = OpenRecord(folder, NameFor(base));
    if (!file.valid()) return false;
    const std::string title = std::string(MergeTitle) + base + "\n";
    std::string head(title.size(), '\0');
    head.resize(ReadFullAt(file.get(), head.data(), head.size(), 0).bytes);
    return head == title;
}

int PartialRecord::Remove(platform::NativeHandle folder, const std::string& base) {
    const int error = platform::RemoveAt(folder, NameFor(base));
    return error == ENOENT ? 0 : error;
}

bool PartialRecord::Exists(platform::NativeHandle folder, const std::string& base) {
    struct stat info {};
    if (platform::StatAt(folder, NameFor(base), false, info) != 0) return false;
    const UniqueFd file = OpenRecord(folder, NameFor(base));
    const std::string title = std::string(MergeTitle) + base + "\n";
    std::string head(title.size(), '\0');
    if (!file.valid()) return true;
    head.resize(ReadFullAt(file.get(), head.data(), head.size(), 0).bytes);
    return head != title;
}

} // namespace ravelin
