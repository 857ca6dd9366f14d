// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/checksum/sha256_manifest.h"

#include "core/files/file_io.h"
#include "core/files/file_kind.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ravelin {

namespace {

// A manifest of more lines than any set can have is not read into memory.
constexpr std::uint64_t LargestManifest = 256ull << 20;

// sha256sum marks a name holding a backslash or a line break with a leading backslash and
// escapes both; the same is done here, so that its -c reads every name we write.
std::string Escaped(const std::string& name, bool& escaped) {
    escaped = name.find_first_of("\\\n") != std::string::npos;
    if (!escaped) return name;
    std::string out;
    for (const char c : name) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

bool Unescape(const std::string& name, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '\\') {
            out += name[i];
            continue;
        }
        if (++i == name.size()) return false;
        if (name[i] == '\\')
            out += '\\';
        else if (name[i] == 'n')
            out += '\n';
        else
            return false;
    }
    return true;
}

// The fragment number in `name` when it is base + "." + digits; 0 otherwise.
std::uint64_t FragmentNumber(const std::string& name, const std::string& base) {
    if (name.size() <= base.size() + 1 || name.compare(0, base.size(), base) != 0 ||
        name[base.size()] != '.')
        return 0;
    const std::string digits = name.substr(base.size() + 1);
    if (digits.size() > 19) return 0;
    std::uint64_t number = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return 0;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    return number;
}

// A renamed file that must not replace anything. Where the file system knows no such rename,
// a hard link does the same; where it has no links either (FAT), the name is tested first.
int RenameWithoutReplacing(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    struct stat seen;
    if (::lstat(to.c_str(), &seen) == 0) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

} // namespace

std::string ManifestFileName(const std::string& base) {
    return base + ".sha256";
}

namespace {
void AppendLine(std::string& text, const std::string& name, const Sha256Digest& digest) {
    bool escaped = false;
    const std::string written = Escaped(name, escaped);
    if (escaped) text += '\\';
    text += ToHex(digest);
    text += "  ";
    text += written;
    text += '\n';
}

// The text goes out in pieces of about this size, never whole: at 100,000 fragments the
// whole text was 9 MB more at the job's peak, and a piece's cost per write is nothing.
constexpr std::size_t WritePiece = 256u << 10;
} // namespace

std::string ManifestText(const std::vector<std::pair<std::string, Sha256Digest>>& lines) {
    std::string text;
    text.reserve(lines.size() * 80);
    for (const auto& [name, digest] : lines)
        AppendLine(text, name, digest);
    return text;
}

int WriteSha256Manifest(const std::string& path,
                        const std::vector<std::pair<std::string, Sha256Digest>>& lines,
                        bool flush) {
    struct stat seen;
    if (::lstat(path.c_str(), &seen) == 0) return EEXIST;
    std::string temporary;
    UniqueFd file;
    for (int attempt = 0; attempt < 100 && !file.valid(); ++attempt) {
        temporary = path + ".tmp" + (attempt > 0 ? std::to_string(attempt) : "");
        file.reset(
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
        if (!file.valid() && errno != EEXIST) return errno;
    }
    if (!file.valid()) return EEXIST;
    int error = 0;
    std::string text;
    text.reserve(WritePiece + 4096);
    for (std::size_t i = 0; i < lines.size() && error == 0;) {
        text.clear();
        for (; i < lines.size() && text.size() < WritePiece; ++i)
            AppendLine(text, lines[i].first, lines[i].second);
        error = WriteAll(file.get(), text.data(), text.size()).error;
    }
    if (error == 0 && flush) error = FlushToDisk(file.get());
    file.reset();
    if (error == 0) error = RenameWithoutReplacing(temporary, path);
    if (error != 0) ::unlink(temporary.c_str());
    return error;
}

bool ManifestReading::Lists(std::uint64_t count) const {
    return fragments.size() == count && (count == 0 || fragments.rbegin()->first == count) &&
           (count == 0 || fragments.begin()->first == 1);
}

ManifestReading ReadSha256Manifest(const std::string& path, const std::string& base) {
    ManifestReading reading;
    // A pipe planted under the manifest's name must not hold the merge or the verify.
    UniqueFd file = OpenRegularForReading(path);
    if (!file.valid()) {
        if (errno != ENOENT) {
            reading.status = ManifestReading::Unreadable;
            reading.error = errno;
        }
        return reading;
    }
    const std::uint64_t length = FileLength(file.get());
    if (length > LargestManifest) {
        reading.status = ManifestReading::Garbled;
        reading.line = 1;
        return reading;
    }
    std::string text(static_cast<std::size_t>(length), '\0');
    const IoResult got = ReadFullAt(file.get(), text.data(), text.size(), 0);
    if (got.error != 0) {
        reading.status = ManifestReading::Unreadable;
        reading.error = got.error;
        return reading;
    }
    text.resize(got.bytes);
    reading.status = ManifestReading::Read;
    auto fault = [&](ManifestReading::Status status, std::size_t line) {
        if (reading.status != ManifestReading::Read) return;
        reading.status = status;
        reading.line = line;
    };
    std::size_t start = 0;
    for (std::size_t number = 1; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        const bool escaped = !line.empty() && line[0] == '\\';
        if (escaped) line.erase(0, 1);
        Sha256Digest digest{};
        // "<hex>  <name>" in text mode, "<hex> *<name>" in binary mode.
        if (line.size() < 67 || line[64] != ' ' || (line[65] != ' ' && line[65] != '*') ||
            !FromHex(line.substr(0, 64), digest)) {
            fault(ManifestReading::Garbled, number);
            continue;
        }
        std::string name = line.substr(66);
        if (escaped && !Unescape(line.substr(66), name)) {
            fault(ManifestReading::Garbled, number);
            continue;
        }
        if (name == base) {
            if (reading.whole) fault(ManifestReading::Garbled, number);
            reading.whole = digest;
            continue;
        }
        const std::uint64_t fragment = FragmentNumber(name, base);
        if (fragment == 0) {
            if (reading.status == ManifestReading::Read) reading.foreign = name;
            fault(ManifestReading::Foreign, number);
            continue;
        }
        if (!reading.fragments.emplace(fragment, digest).second)
            fault(ManifestReading::Garbled, number);
    }
    return reading;
}

} // namespace ravelin
