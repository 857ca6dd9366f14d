// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/checksum/sha256_manifest.h"

#include "core/files/file_io.h"
#include "core/files/file_kind.h"
#include "core/files/output_open.h"
#include "core/platform/time_calls.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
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

} // namespace

bool UnescapeListedName(std::string_view name, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '\\') {
            out += name[i];
            continue;
        }
        if (++i == name.size()) return false;
        switch (name[i]) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            return false;
        }
    }
    return true;
}

const std::string WholeFileLabel = "# whole file: ";
const std::string ModifiedLabel = "# modified: ";

std::optional<std::string> ManifestTimeText(const timespec& time) {
    std::tm utc{};
    if (time.tv_nsec < 0 || time.tv_nsec > 999999999 || !platform::UtcOf(time.tv_sec, utc) ||
        utc.tm_year < 1 - 1900 || utc.tm_year > 9999 - 1900)
        return std::nullopt;
    // Room for what the format could make of any int, which the checks above keep to 35 bytes.
    char text[128];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%09ld +0000",
                  utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                  utc.tm_sec, static_cast<long>(time.tv_nsec));
    return std::string(text);
}

std::optional<timespec> ManifestTimeFrom(const std::string& text) {
    // Every field at its place: "YYYY-MM-DD HH:MM:SS.NNNNNNNNN +0000".
    static const std::string Form = "dddd-dd-dd dd:dd:dd.ddddddddd +0000";
    if (text.size() != Form.size()) return std::nullopt;
    for (std::size_t i = 0; i < Form.size(); ++i)
        if (Form[i] == 'd' ? text[i] < '0' || text[i] > '9' : text[i] != Form[i])
            return std::nullopt;
    const auto number = [&](std::size_t at, std::size_t digits) {
        long value = 0;
        for (std::size_t i = at; i < at + digits; ++i)
            value = value * 10 + (text[i] - '0');
        return value;
    };
    std::tm utc{};
    utc.tm_year = static_cast<int>(number(0, 4)) - 1900;
    utc.tm_mon = static_cast<int>(number(5, 2)) - 1;
    utc.tm_mday = static_cast<int>(number(8, 2));
    utc.tm_hour = static_cast<int>(number(11, 2));
    utc.tm_min = static_cast<int>(number(14, 2));
    utc.tm_sec = static_cast<int>(number(17, 2));
    std::tm asked = utc;
    timespec time{};
    time.tv_sec = platform::SecondsOfUtc(utc);
    time.tv_nsec = number(20, 9);
    // The calendar rolls a day or hour that does not exist over into the next: such a text
    // names no real time.
    std::tm back{};
    if (asked.tm_year < 1 - 1900 || !platform::UtcOf(time.tv_sec, back) ||
        back.tm_year != asked.tm_year || back.tm_mon != asked.tm_mon ||
        back.tm_mday != asked.tm_mday || back.tm_hour != asked.tm_hour ||
        back.tm_min != asked.tm_min || back.tm_sec != asked.tm_sec)
        return std::nullopt;
    return time;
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

// The text goes out in pieces of about this size, never whole: the whole text of a large set
// would add to the job's peak memory, and pieces this large cost no more writes worth counting.
constexpr std::size_t WritePiece = 256u << 10;

// The name the manifest is written under before it takes its own: beside it, and within
// NAME_MAX however long its own name is.
std::string TemporaryName(const std::string& path, int attempt) {
    const std::string suffix = ".tmp" + (attempt > 0 ? std::to_string(attempt) : "");
    const std::size_t slash = path.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    if (path.size() - start + suffix.size() <= NAME_MAX) return path + suffix;
    return path.substr(0, start + NAME_MAX - suffix.size()) + suffix;
}

// Whether the file at `name` holds a beginning of `whole`'s bytes: what a write of the same
// manifest that was cut off (a kill, a power cut) leaves under a temporary name.
bool HoldsABeginningOf(int folder, const std::string& name, int whole) {
    UniqueFd file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat part {
    }, all{};
    if (!file.valid() || ::fstat(file.get(), &part) != 0 || ::fstat(whole, &all) != 0 ||
        !S_ISREG(part.st_mode) || part.st_size > all.st_size)
        return false;
    std::string a(64u << 10, '\0'), b(a.size(), '\0');
    for (std::uint64_t at = 0; at < static_cast<std::uint64_t>(part.st_size);) {
        const IoResult got = ReadFullAt(file.get(), a.data(), a.size(), at);
        if (got.error != 0 || got.bytes == 0) return false;
        const IoResult same = ReadFullAt(whole, b.data(), got.bytes, at);
        if (same.error != 0 || same.bytes != got.bytes || a.compare(0, got.bytes, b, 0, got.bytes))
            return false;
        at += got.bytes;
    }
    return true;
}

// The temporary names that were taken when the manifest at `path` was just written, before
// `attempts`: one that holds a beginning of it is an interrupted write's own leftover and
// goes; anything else there is another file and stays.
void RemoveInterruptedWrites(int folder, const std::string& path, int attempts) {
    UniqueFd whole(::openat(folder, path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!whole.valid()) return;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const std::string name = TemporaryName(path, attempt);
        if (HoldsABeginningOf(folder, name, whole.get())) ::unlinkat(folder, name.c_str(), 0);
    }
}

// Writes `count` lines, line i appended to the text by `append(i, text)`.
int WriteLines(int folder, const std::string& path, std::size_t count,
               const std::function<void(std::size_t, std::string&)>& append, bool flush) {
    struct stat seen;
    if (::fstatat(folder, path.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    std::string temporary;
    UniqueFd file;
    int attempt = 0;
    for (; attempt < 100 && !file.valid(); ++attempt) {
        temporary = TemporaryName(path, attempt);
        file = MakeNewFile(folder, temporary);
        if (!file.valid() && errno != EEXIST) return errno;
    }
    if (!file.valid()) return EEXIST;
    int error = 0;
    std::string text;
    text.reserve(WritePiece + 4096);
    for (std::size_t i = 0; i < count && error == 0;) {
        text.clear();
        for (; i < count && text.size() < WritePiece; ++i)
            append(i, text);
        error = WriteAll(file.get(), text.data(), text.size()).error;
    }
    // Readable by others, as the umask has it, only once every line is in.
    if (error == 0) GiveWrittenFileMode(file.get(), DefaultFileMode());
    if (error == 0 && flush) error = FlushToDisk(file.get());
    // A failed close is where some file systems tell of a failed write.
    if (const int closed = file.Close(); error == 0) error = closed;
    if (error == 0) error = RenameWithoutReplacing(folder, temporary, path);
    if (error != 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return error;
    }
    if (attempt > 1) RemoveInterruptedWrites(folder, path, attempt - 1);
    return 0;
}
} // namespace

int WriteSha256Manifest(const std::string& path, const std::string& base, int width,
                        const std::vector<Sha256Digest>& fragments, const Sha256Digest& whole,
                        bool flush, const std::optional<timespec>& modified) {
    return WriteSha256ManifestAt(AT_FDCWD, path, base, width, fragments, whole, flush, modified);
}

int WriteSha256ManifestAt(int folder, const std::string& name, const std::string& base, int width,
                          const std::vector<Sha256Digest>& fragments, const Sha256Digest& whole,
                          bool flush, const std::optional<timespec>& modified) {
    const std::optional<std::string> time =
        modified ? ManifestTimeText(*modified) : std::optional<std::string>();
    std::string fragment;
    const auto append = [&](std::size_t i, std::string& text) {
        if (i == fragments.size()) {
            // Comments, which sha256sum -c passes over: the joined file is not in the
            // fragments' folder, where a user checks them first.
            text += WholeFileLabel;
            AppendLine(text, base, whole);
            if (time) text += ModifiedLabel + *time + '\n';
            return;
        }
        // base.N with N padded to width digits; a number with more digits is written in full.
        const std::string digits = std::to_string(i + 1);
        fragment.assign(base);
        fragment += '.';
        if (digits.size() < static_cast<std::size_t>(width))
            fragment.append(static_cast<std::size_t>(width) - digits.size(), '0');
        fragment += digits;
        AppendLine(text, fragment, fragments[i]);
    };
    return WriteLines(folder, name, fragments.size() + 1, append, flush);
}

int WriteSha256Manifest(const std::string& path,
                        const std::vector<std::pair<std::string, Sha256Digest>>& lines,
                        bool flush) {
    const auto append = [&](std::size_t i, std::string& text) {
        AppendLine(text, lines[i].first, lines[i].second);
    };
    return WriteLines(AT_FDCWD, path, lines.size(), append, flush);
}

void FragmentDigests::Reserve(std::uint64_t numbers) {
    limit_ = numbers;
    // Room only: the pages are touched as the numbers come.
    block_.reserve(static_cast<std::size_t>(numbers));
    listed_.reserve(static_cast<std::size_t>(numbers));
}

bool FragmentDigests::Add(std::uint64_t number, const Sha256Digest& digest) {
    if (number > limit_) {
        if (!aside_.emplace(number, digest).second) return false;
    } else {
        const auto index = static_cast<std::size_t>(number - 1);
        if (index >= block_.size()) {
            block_.resize(index + 1);
            listed_.resize(index + 1);
        } else if (listed_[index]) {
            return false;
        }
        block_[index] = digest;
        listed_[index] = true;
    }
    ++count_;
    highest_ = std::max(highest_, number);
    return true;
}

const Sha256Digest* FragmentDigests::Find(std::uint64_t number) const {
    if (number == 0) return nullptr;
    if (number > limit_) {
        const auto found = aside_.find(number);
        return found == aside_.end() ? nullptr : &found->second;
    }
    const auto index = static_cast<std::size_t>(number - 1);
    return index < block_.size() && listed_[index] ? &block_[index] : nullptr;
}

bool ManifestReading::Lists(std::uint64_t count) const {
    // The numbers are distinct and at least 1: count of them, the highest count, are 1 to count.
    return fragments.Count() == count && fragments.Highest() == count;
}

namespace {
// Takes the manifest's lines one by one into `reading`.
class LineReader {
  public:
    LineReader(ManifestReading& reading, const std::string& base, const SetNaming* naming)
        : reading_(reading), base_(base), naming_(naming) {}

    void Take(std::string line) {
        ++number_;
        // A manifest that passed through a Windows editor ends its lines with CR LF, which
        // sha256sum reads as LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '#') return TakeComment(line);
        Sha256Digest digest{};
        std::string name;
        if (!DigestLine(std::move(line), digest, name)) return Fault(ManifestReading::Garbled);
        TakeDigest(digest, name);
    }

  private:
    // "<hex>  <name>" in text mode, "<hex> *<name>" in binary mode, behind a backslash when
    // the name is escaped.
    static bool DigestLine(std::string line, Sha256Digest& digest, std::string& name) {
        const bool escaped = !line.empty() && line[0] == '\\';
        if (escaped) line.erase(0, 1);
        if (line.size() < 67 || line[64] != ' ' || (line[65] != ' ' && line[65] != '*') ||
            !FromHex(line.substr(0, 64), digest))
            return false;
        name = line.substr(66);
        return !escaped || UnescapeListedName(std::string_view(line).substr(66), name);
    }

    // Ours are read; any other is passed over, as sha256sum -c passes over every comment.
    void TakeComment(const std::string& line) {
        if (line.compare(0, WholeFileLabel.size(), WholeFileLabel) == 0) {
            Sha256Digest digest{};
            std::string name;
            if (!DigestLine(line.substr(WholeFileLabel.size()), digest, name))
                return Fault(ManifestReading::Garbled);
            if (name != base_) {
                if (reading_.status == ManifestReading::Read) reading_.foreign = name;
                return Fault(ManifestReading::Foreign);
            }
            return TakeDigest(digest, name);
        }
        if (line.compare(0, ModifiedLabel.size(), ModifiedLabel) == 0) {
            const std::optional<timespec> time =
                ManifestTimeFrom(line.substr(ModifiedLabel.size()));
            if (!time || reading_.modified) return Fault(ManifestReading::Garbled);
            reading_.modified = time;
        }
    }

    void TakeDigest(const Sha256Digest& digest, const std::string& name) {
        if (name == base_) {
            if (reading_.whole) Fault(ManifestReading::Garbled);
            reading_.whole = digest;
            return;
        }
        std::uint64_t fragment = 0;
        if (naming_) {
            fragment = naming_->NumberOf(base_, name).value_or(0);
            // `sha256sum NAME.* > NAME.sha256` lists the set's other files too: the checksum
            // file, recovery data, ... Only names of other sets are a fault.
            if (fragment == 0 && name.compare(0, base_.size() + 1, base_ + ".") == 0) return;
        } else {
            fragment = FragmentNumber(name, base_);
        }
        if (fragment == 0) {
            if (reading_.status == ManifestReading::Read) reading_.foreign = name;
            return Fault(ManifestReading::Foreign);
        }
        if (!reading_.fragments.Add(fragment, digest)) Fault(ManifestReading::Garbled);
    }

    void Fault(ManifestReading::Status status) {
        if (reading_.status != ManifestReading::Read) return;
        reading_.status = status;
        reading_.line = number_;
    }

    ManifestReading& reading_;
    const std::string& base_;
    const SetNaming* naming_;
    std::size_t number_ = 0;
};

// The manifest is read in pieces of this size.
constexpr std::size_t ReadPiece = 256u << 10;
// No line of sha256sum's is longer: the digest, two marks and a name of NAME_MAX bytes, every
// one of them escaped. A longer one is garbled, and is not held while it runs on.
constexpr std::size_t LongestLine = 1 + 64 + 2 + 2 * NAME_MAX;
} // namespace

namespace {
ManifestReading ReadOpenedManifest(UniqueFd file, const std::string& base,
                                   const SetNaming* naming) {
    ManifestReading reading;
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
    // A fragment's line is at least 64 digits, two marks, the base, a dot and a digit long:
    // a manifest of this length lists no more fragments in order than this.
    reading.fragments.Reserve(length / (68 + base.size()) + 1);
    reading.status = ManifestReading::Read;
    LineReader lines(reading, base, naming);
    std::string piece(static_cast<std::size_t>(std::min<std::uint64_t>(length, ReadPiece)), '\0');
    std::string partial; // the start of a line the last piece cut
    bool tooLong = false;
    for (std::uint64_t at = 0; at < length;) {
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(length - at, piece.size()));
        const IoResult got = ReadFullAt(file.get(), piece.data(), wanted, at);
        if (got.error != 0) {
            reading = ManifestReading();
            reading.status = ManifestReading::Unreadable;
            reading.error = got.error;
            return reading;
        }
        at += got.bytes;
        std::size_t start = 0;
        // An empty line stands for one too long, which is garbled as well.
        const auto append = [&](std::size_t from, std::size_t count) {
            if (tooLong || partial.size() + count > LongestLine) {
                tooLong = true;
                partial.clear();
            } else {
                partial.append(piece, from, count);
            }
        };
        for (;;) {
            const std::size_t end = piece.find('\n', start);
            if (end == std::string::npos || end >= got.bytes) break;
            append(start, end - start);
            lines.Take(std::move(partial));
            partial.clear();
            tooLong = false;
            start = end + 1;
        }
        append(start, got.bytes - start);
        // A file that shrank since its length was taken ends here.
        if (got.bytes < wanted) break;
    }
    // The last line may end without a line break.
    if (!partial.empty() || tooLong) lines.Take(std::move(partial));
    return reading;
}
} // namespace

ManifestReading ReadSha256Manifest(const std::string& path, const std::string& base,
                                   const SetNaming* naming) {
    // A pipe planted under the manifest's name must not hold the merge or the verify.
    return ReadOpenedManifest(OpenRegularForReading(path), base, naming);
}

ManifestReading ReadSha256ManifestAt(int folder, const std::string& name, const std::string& base,
                                     const SetNaming* naming) {
    return ReadOpenedManifest(OpenRegularAt(folder, name), base, naming);
}

} // namespace ravelin
